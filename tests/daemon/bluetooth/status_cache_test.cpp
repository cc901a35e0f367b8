/*
 * Checks the cache between the status readers and the slow tools. bluetooth_status answers at once
 * with what is stored and starts a background refresh if that is too old, while
 * refresh_bluetooth_status does the work in the calling thread. The cache and the action state sit
 * in one shared BluetoothPart, each under its own mutex, and are merged when a status is read.
 * Tests shift the stored time instead of sleeping, and wait for a running refresh before they
 * count tool runs.
 */
#include "fake_tools.hpp"

#include "bluetooth/status_cache.hpp"

#include <gtest/gtest.h>

using namespace trv;
using namespace std::chrono_literals;

namespace {

// part is a shared_ptr because the calls that may start background work take it in that form; the
// direct refresh needs only a reference.
struct BluetoothStatusCache : testing::Test {
    test::TempHome home;
    test::FakeBluetoothTools tools { home };
    std::shared_ptr<BluetoothPart> part = std::make_shared<BluetoothPart>();

    void SetUp() override
    {
        tools.answer("script-show", "Controller 00:1A:7D:DA:71:13\nPowered: yes\nDevice 40:ED:98:1A:2B:3C Buds\n");
        // 120% is above the possible range on purpose: a percentage from bluetoothctl is capped,
        // and the first test expects 100.
        tools.answer("script-info", "Device 40:ED:98:1A:2B:3C\n\tConnected: yes\n\tBattery Percentage: 120%\n");
    }
    // Waits for a refresh still in flight, so it does not run on while the fake tools and home are
    // removed.
    void TearDown() override { EXPECT_TRUE(stored()); }

    // A background refresh changes the flag, so it is read under the cache's mutex.
    bool refreshing()
    {
        std::lock_guard lock(part->cache.mutex);
        return part->cache.refreshing;
    }
    // Waits until no refresh runs (the last one has stored).
    bool stored() { return test::eventually([&] { return !refreshing(); }); }
    // Makes the stored status look age old. A refresh must have stored an entry before, because
    // the entry is dereferenced unchecked. Leaving out discovering also resets that flag to false.
    void set_age(std::chrono::steady_clock::duration age, bool discovering = false)
    {
        std::lock_guard lock(part->cache.mutex);
        part->cache.entry->fetched_at = std::chrono::steady_clock::now() - age;
        part->cache.entry->status.discovering = discovering;
    }
    // Counts all runs of bluetoothctl, the details as well as the listing, so one full refresh
    // adds two.
    size_t listings() { return tools.runs("bluetoothctl").size(); }
};

}  // namespace

TEST_F(BluetoothStatusCache, FirstReadAnswersAtOnceAndStartsTheRefresh)
{
    // Nothing is stored yet, so the answer is an empty record, given without waiting for the
    // tools.
    auto first = bluetooth_status(part, Language::English);
    EXPECT_FALSE(first.available);
    EXPECT_TRUE(first.devices.empty());
    EXPECT_EQ(first.action_seq, 0u);
    EXPECT_FALSE(first.action_running || first.action_ok);
    EXPECT_EQ(first.action_message, "");
    ASSERT_TRUE(stored());

    auto second = bluetooth_status(part, Language::English);
    EXPECT_TRUE(second.available);
    EXPECT_EQ(second.adapter, "00:1A:7D:DA:71:13");
    ASSERT_EQ(second.devices.size(), 1u);
    EXPECT_EQ(second.devices[0].battery, 100);
    EXPECT_FALSE(refreshing());  // just stored: fresh
}

TEST(BluetoothStatusStale, ThresholdsInWholeSeconds)
{
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        bool running, discovering, stale;
    };
    // The age is cut to whole seconds before it is compared: 3999 ms counts as 3 and is below the
    // idle limit of 4, while 4000 ms reaches it. A running action or a discovering adapter lowers
    // the limit to 1. A negative age is never stale, even with both flags set.
    const Case cases[] = {
        { "idle, 3.9 s", 3999ms, false, false, false },
        { "idle, 4 s", 4000ms, false, false, true },
        { "discovering, 0.9 s", 999ms, false, true, false },
        { "discovering, 1 s", 1000ms, false, true, true },
        { "action running, 1.5 s", 1500ms, true, false, true },
        { "stored in the future", -5000ms, true, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bluetooth_status_stale(c.age, c.running, c.discovering), c.stale);
    }
}

TEST_F(BluetoothStatusCache, OneRefreshAtATimeAndStaleMarks)
{
    // The direct refresh stores its result before it returns, so set_age has an entry to change.
    ASSERT_EQ(refresh_bluetooth_status(*part, Language::English).adapter, "00:1A:7D:DA:71:13");
    size_t runs = listings();

    // Fresh: no refresh. Three seconds old and not discovering: still fresh.
    set_age(3500ms);
    (void)bluetooth_status(part, Language::English);
    EXPECT_FALSE(refreshing());
    // The same age while the adapter discovers is stale.
    set_age(1500ms, true);
    (void)bluetooth_status(part, Language::English);
    // The flag must already be up when bluetooth_status returns, since no wait comes before this
    // check.
    EXPECT_TRUE(refreshing());
    ASSERT_TRUE(stored());
    EXPECT_EQ(listings(), runs + 2);  // the listing and the details
    runs = listings();

    // Five seconds old, read twice while the slow refresh runs: one refresh, and start requests do not queue.
    tools.delay("script-show", 1);
    // Five seconds is over the idle limit, so each of the two reads would start a refresh if the
    // first one were not still running.
    set_age(5s);
    (void)bluetooth_status(part, Language::English);
    (void)bluetooth_status(part, Language::English);
    start_bluetooth_refresh(part, Language::English);
    ASSERT_TRUE(stored());
    // Three requests, but only one listing and one details run.
    EXPECT_EQ(listings(), runs + 2);
    tools.delay("script-show", 0);

    // A stored moment ago, then marked stale.
    mark_bluetooth_stale(*part);
    (void)bluetooth_status(part, Language::English);
    // The status was stored just now and would count as fresh by its age, so only the mark can
    // have started this refresh.
    EXPECT_TRUE(refreshing());
}

TEST_F(BluetoothStatusCache, AnswersMergeTheApiActionState)
{
    {
        std::lock_guard lock(part->action_mutex);
        // The state is written by hand and no command runs behind it. It therefore stays running
        // to the end, which does not hold up TearDown, as that waits for the refresh alone.
        part->action = BluetoothActionState { .action_seq = 3, .action_running = true, .action_ok = false, .action_message = "" };
    }
    ASSERT_EQ(refresh_bluetooth_status(*part, Language::English).action_seq, 0u);  // the cache keeps defaults
    // At 1.5 seconds an idle status would be fresh; the running action brings the limit down to
    // one second.
    set_age(1500ms);  // stale only because an action runs
    auto status = bluetooth_status(part, Language::English);
    EXPECT_EQ(status.action_seq, 3u);
    EXPECT_TRUE(status.action_running);
    EXPECT_TRUE(refreshing());
    // The stored adapter is still served while its replacement is being fetched.
    EXPECT_TRUE(status.available);
}
