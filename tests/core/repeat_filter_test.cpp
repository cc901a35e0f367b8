/*
 * Checks a log filter that passes the first line of a source, holds back its repeats, and sums
 * them up in one line when the interval is over. pass and expire both return the lines to print at
 * that moment, and next_summary tells when expire will next have one to give. The caller supplies
 * the time, so the tests cross whole minutes without waiting.
 */
#include "trv/repeat_filter.hpp"

#include <gtest/gtest.h>

using namespace trv;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

TEST(RepeatFilter, OneLinePerSourceAndMinuteThenTheCount)
{
    // 60 s is the window of one source, and 3 is how many sources get an entry of their own.
    RepeatFilter filter(60s, 3);
    auto t = RepeatFilter::Clock::time_point() + 1h;
    EXPECT_EQ(filter.pass("10.0.0.1", "HTTP: bad method", t), Lines { "HTTP: bad method" });
    for (int i = 0; i < 39'999; ++i)
        EXPECT_TRUE(filter.pass("10.0.0.1", "HTTP: bad method", t + 1s).empty());
    EXPECT_EQ(filter.pass("10.0.0.2", "HTTP: bad target", t + 2s), Lines { "HTTP: bad target" }) << "sources apart";
    EXPECT_TRUE(filter.expire(t + 59s).empty());

    // The count leaves out the line already shown: 40,000 calls, 39,999 held.
    EXPECT_EQ(filter.expire(t + 60s), Lines { "HTTP: bad method (повторилось 39999 раз)" });
    EXPECT_TRUE(filter.pass("10.0.0.1", "HTTP: x", t + 61s).empty()) << "the summary opened a new minute";
    EXPECT_TRUE(filter.pass("10.0.0.1", "HTTP: y", t + 62s).empty());
    // The quiet source 10.0.0.2 is forgotten; 10.0.0.1 summarises its last line.
    EXPECT_EQ(filter.pass("10.0.0.2", "HTTP: again", t + 125s), (Lines { "HTTP: y (повторилось 2 раза)", "HTTP: again" }));
    // The window opened by the last summary ended with nothing held, so this counts as a first
    // line again.
    EXPECT_EQ(filter.pass("10.0.0.1", "HTTP: z", t + 190s), Lines { "HTTP: z" });
}

TEST(RepeatFilter, NextSummaryIsDueOnlyWhileARepeatIsHeld)
{
    RepeatFilter filter(60s, 3);
    auto t = RepeatFilter::Clock::time_point() + 1h;
    EXPECT_EQ(filter.next_summary(), std::nullopt);
    filter.pass("a", "m", t);
    filter.pass("b", "m", t + 5s);
    EXPECT_EQ(filter.next_summary(), std::nullopt) << "a first line leaves nothing to summarise";
    filter.pass("b", "m", t + 10s);
    // The window runs from the line that was shown, at t + 5 s, and not from the repeat at t + 10
    // s.
    EXPECT_EQ(filter.next_summary(), t + 65s);
    filter.pass("a", "m", t + 20s);
    EXPECT_EQ(filter.next_summary(), t + 60s) << "the earlier of two sources";
    EXPECT_EQ(filter.expire(t + 60s).size(), 1u);
    EXPECT_EQ(filter.next_summary(), t + 65s);
    EXPECT_EQ(filter.expire(t + 65s).size(), 1u);
    EXPECT_EQ(filter.next_summary(), std::nullopt);
}

TEST(RepeatFilter, SourcesBeyondTheBoundShareOneEntry)
{
    RepeatFilter filter(60s, 2);
    auto t = RepeatFilter::Clock::time_point() + 1h;
    EXPECT_EQ(filter.pass("a", "m", t).size(), 1u);
    EXPECT_EQ(filter.pass("b", "m", t).size(), 1u);
    // a and b hold both places, so c opens the shared entry, and its first line still passes. d0
    // to d999 then fall into that entry and are counted together, under the last text seen.
    EXPECT_EQ(filter.pass("c", "m c", t).size(), 1u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_TRUE(filter.pass("d" + std::to_string(i), "m d", t).empty());
    EXPECT_EQ(filter.expire(t + 60s), Lines { "m d (повторилось 1000 раз)" });
}

TEST(RepeatFilter, RussianCountWord)
{
    struct Case {
        uint64_t count;
        const char* line;
    };
    // The word follows the last two digits: endings 2 to 4 take раза, except 12 to 14. So 22
    // differs from 12, and 111 goes with 11 and not with 1.
    for (auto c : { Case { 1, "m (повторилось 1 раз)" }, Case { 3, "m (повторилось 3 раза)" }, Case { 5, "m (повторилось 5 раз)" },
             Case { 12, "m (повторилось 12 раз)" }, Case { 22, "m (повторилось 22 раза)" }, Case { 111, "m (повторилось 111 раз)" } }) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(repeated_line("m", c.count), c.line);
    }
}
