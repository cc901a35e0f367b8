// The command watcher's wait: it ends when a marker is written or a stop wakes it, not at the end of its
// interval (an interval of ten minutes here, so a wait that only times out fails the test).
#include "instance.hpp"
#include "test_support.hpp"

#include <chrono>
#include <functional>
#include <future>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using trv::CommandMarkerWatch;

namespace {

// Whether a ten-minute wait, started before `cause` runs, ends within ten seconds. A wait that does not is
// woken afterwards, so a failure does not hold the test for ten minutes.
bool wait_ends_on(CommandMarkerWatch& watch, const std::function<void()>& cause)
{
    auto waited = std::async(std::launch::async, [&] { watch.wait(10min); });
    cause();
    bool ended = waited.wait_for(10s) == std::future_status::ready;
    if (!ended)
        watch.wake();
    return ended;
}

}  // namespace

TEST(CommandMarkerWatch, EndsOnAMarkerOrAWakeUp)
{
    struct Case {
        const char* name;
        std::function<void(CommandMarkerWatch&)> cause;
    };
    const Case cases[] = {
        { "quit marker", [](CommandMarkerWatch&) { ASSERT_TRUE(trv::send_command_marker("quit").ok()); } },
        { "show marker", [](CommandMarkerWatch&) { ASSERT_TRUE(trv::send_command_marker("show").ok()); } },
        { "stop wake-up", [](CommandMarkerWatch& watch) { watch.wake(); } },
    };
    trv::test::TempHome home;
    CommandMarkerWatch watch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(wait_ends_on(watch, [&] { c.cause(watch); }));
        // What ended the wait is used up: the next wait runs to its limit.
        auto start = std::chrono::steady_clock::now();
        watch.wait(50ms);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    }
    // A marker written before the wait ends it as well.
    ASSERT_TRUE(trv::send_command_marker("quit").ok());
    EXPECT_TRUE(wait_ends_on(watch, [] {}));
}
