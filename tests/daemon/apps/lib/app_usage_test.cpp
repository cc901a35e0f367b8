/*
 * Checks the launch statistics as plain functions, with no files and no real clock: reading and
 * writing their JSON, counting a launch, and turning counts and ages into a ranking. Times are
 * passed in as milliseconds, so each expected score can be worked out by hand.
 */
#include "apps/lib/app_usage.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

using namespace trv;

namespace {

constexpr uint64_t k_now = 1'700'000'000'000;
constexpr uint64_t k_hour = 3'600'000;
constexpr uint64_t k_day = 24 * k_hour;

// Sorts names as the application list would, from pairs of a name and its usage; a null usage
// means never launched. The sort is stable, so entries that rank equal would keep their input
// order.
std::vector<std::string> ranked(const std::vector<std::pair<std::string, const Usage*>>& apps)
{
    std::vector<std::pair<RankKey, std::string>> keys;
    for (const auto& [name, usage] : apps)
        keys.emplace_back(rank_key(name, usage, k_now), name);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return rank_before(a.first, b.first); });
    std::vector<std::string> names;
    for (const auto& key : keys)
        names.push_back(key.second);
    return names;
}

}  // namespace

// Missing numbers read as 0 and unknown keys are ignored, but one value of the wrong kind discards
// the whole map: in the last bad input the valid "ok" entry is lost too.
TEST(UsageFile, ReadsItsShapeOnly)
{
    auto usage = read_usage_json(R"({"a":{"count":3,"last_ms":12,"extra":1},"b":{"last_ms":5},"c":{}})");
    ASSERT_EQ(usage.size(), 3u);
    EXPECT_EQ(usage["a"].count, 3u);
    EXPECT_EQ(usage["a"].last_ms, 12u);
    EXPECT_EQ(usage["b"].count, 0u);
    EXPECT_EQ(usage["c"].last_ms, 0u);

    for (const char* bad : { "", "not json", "[]", R"({"a":1})", R"({"a":{"count":-1}})", R"({"a":{"count":1.5}})",
             R"({"a":{"count":"1"}})", R"({"ok":{"count":1},"a":{"last_ms":null}})" }) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(read_usage_json(bad).empty());
    }
}

TEST(UsageFile, WritesCompactlyAndReadsBack)
{
    UsageMap usage { { "b", { 2, 7 } }, { "a\"x", { 1, 9 } } };
    std::string text = write_usage_json(usage);
    EXPECT_EQ(text, R"({"a\"x":{"count":1,"last_ms":9},"b":{"count":2,"last_ms":7}})");
    auto back = read_usage_json(text);
    EXPECT_EQ(back["b"].count, 2u);
    EXPECT_EQ(back["a\"x"].last_ms, 9u);
}

TEST(UsageFile, RecordLaunchCountsAndSaturates)
{
    UsageMap usage;
    record_launch(usage, "a", 10);
    record_launch(usage, "a", 20);
    EXPECT_EQ(usage["a"].count, 2u);
    EXPECT_EQ(usage["a"].last_ms, 20u);
    // One more launch would wrap the largest value round to 0 and drop a heavily used application
    // to the bottom, so the count stays put.
    usage["b"] = { std::numeric_limits<uint64_t>::max(), 0 };
    record_launch(usage, "b", 30);
    EXPECT_EQ(usage["b"].count, std::numeric_limits<uint64_t>::max());
}

TEST(UsageFile, KeepsTheNewest400Ids)
{
    UsageMap usage;
    // Fills the map exactly to its limit with rising times, making app0 the oldest; the next new
    // id pushes it out.
    for (uint64_t i = 0; i < k_max_usage_ids; ++i)
        usage["app" + std::to_string(i)] = { 1, 1000 + i };
    record_launch(usage, "new", 5000);
    EXPECT_EQ(usage.size(), k_max_usage_ids);
    EXPECT_FALSE(usage.contains("app0"));  // the oldest launch goes
    EXPECT_TRUE(usage.contains("app1"));
    EXPECT_TRUE(usage.contains("new"));
}

TEST(Ranking, ScoreBonusSteps)
{
    struct Case {
        const char* name;
        uint64_t age_ms;
        double bonus;
    };
    // Each limit belongs to the better step: exactly one day still earns 4.0, and one millisecond
    // more earns 3.2.
    const Case cases[] = {
        { "two hours", 2 * k_hour, 4.0 }, { "exactly a day", k_day, 4.0 }, { "a day and a bit", k_day + 1, 3.2 },
        { "a week", 7 * k_day, 3.2 }, { "thirty days", 30 * k_day, 2.0 }, { "forty days", 40 * k_day, 1.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bonus is added to the count, so five launches with the last two hours ago score 5 +
        // 4 = 9.
        EXPECT_DOUBLE_EQ(usage_score(Usage { 5, k_now - c.age_ms }, k_now), 5.0 + c.bonus);
    }
    // Subtracting a later time from now in unsigned numbers would give a huge age and the lowest
    // bonus.
    EXPECT_DOUBLE_EQ(usage_score(Usage { 1, k_now + k_day }, k_now), 5.0);  // a launch in the future is fresh
}

TEST(Ranking, UseThenRecencyThenName)
{
    Usage recent_few { 3, k_now - 2 * k_hour };  // 7.0
    Usage old_many { 10, k_now - 40 * k_day };   // 11.0
    Usage tie_a { 6, k_now - 40 * k_day };       // 7.0
    EXPECT_EQ(ranked({ { "zeta", nullptr }, { "A", &recent_few }, { "Beta", nullptr }, { "B", &old_many }, { "alpha", nullptr } }),
        (std::vector<std::string> { "B", "A", "alpha", "Beta", "zeta" }));
    // Both score 7.0, as 3 + 4 and 6 + 1. The name decides the tie, ignoring case, although Second
    // was used far more recently and is passed in first.
    EXPECT_EQ(ranked({ { "Second", &recent_few }, { "first", &tie_a } }), (std::vector<std::string> { "first", "Second" }));
    EXPECT_EQ(ranked({ { "Zeta", nullptr }, { "alpha", nullptr }, { "Beta", nullptr } }),
        (std::vector<std::string> { "alpha", "Beta", "Zeta" }));
}
