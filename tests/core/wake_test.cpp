/*
 * Checks how blocking waits end when a stop signal, a wake event or a pipe is polled. The first
 * test starts waits on other threads and ends them all with one stop request. The second passes
 * descriptors to wait_or_stop in turn and reads back both the result and the revents fields.
 */
#include "trv/fd.hpp"
#include "trv/wake.hpp"

#include <future>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

using namespace trv;
using namespace std::chrono_literals;

namespace {

// A wait without a time limit on a thread of its own; the future holds how it ended.
std::future<Woken> wait_in_background(const StopSignal& stop, int fd)
{
    // A negative fd gives a count of 0, so no descriptor is watched and a stop is all that can end
    // the wait.
    return std::async(std::launch::async, [&stop, fd] {
        pollfd watched { fd, POLLIN, 0 };
        return wait_or_stop(stop, { &watched, fd >= 0 ? 1u : 0u });
    });
}

}  // namespace

TEST(StopSignal, WakesEveryWaiterNowAndLater)
{
    // The futures from std::async join in their destructors, so stop and never must be declared
    // before waiters in order to outlive the threads using them.
    StopSignal stop;
    WakeEvent never;
    std::vector<std::future<Woken>> waiters;
    // Waiter 0 watches nothing; waiters 1 and 2 share one descriptor that is never notified.
    for (int i = 0; i < 3; ++i)
        waiters.push_back(wait_in_background(stop, i == 0 ? -1 : never.fd()));
    EXPECT_FALSE(stop.requested());
    stop.request();
    EXPECT_TRUE(stop.requested());
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiter.get(), Woken::Stopped);
    }
    // Nobody uses the stop up: a wait that starts afterwards ends at once as well.
    EXPECT_EQ(wait_in_background(stop, never.fd()).get(), Woken::Stopped);
    // True means the sleep was cut short.
    EXPECT_TRUE(stop.sleep_for(10min));
}

TEST(WakeOrStop, ReportsWhatEndedTheWait)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    StopSignal stop;
    WakeEvent wake;

    pollfd idle[2] = { { reader.get(), POLLIN, 0 }, { wake.fd(), POLLIN, 0 } };
    EXPECT_EQ(wait_or_stop(stop, idle, 20ms), Woken::TimedOut) << "nothing ready: the limit ends it";
    EXPECT_FALSE(stop.sleep_for(20ms));

    wake.notify();
    wake.notify();
    pollfd woken[2] = { { reader.get(), POLLIN, 0 }, { wake.fd(), POLLIN, 0 } };
    EXPECT_EQ(wait_or_stop(stop, woken, 10min), Woken::Ready);
    EXPECT_EQ(woken[0].revents, 0);
    EXPECT_EQ(woken[1].revents, POLLIN) << "the caller learns which one is ready";
    wake.clear();
    pollfd cleared[1] = { { wake.fd(), POLLIN, 0 } };
    EXPECT_EQ(wait_or_stop(stop, cleared, 20ms), Woken::TimedOut) << "both wake-ups were used up by one clear";

    ASSERT_EQ(::write(writer.get(), "x", 1), 1);
    pollfd data[1] = { { reader.get(), POLLIN, 0 } };
    EXPECT_EQ(wait_or_stop(stop, data), Woken::Ready);
    EXPECT_EQ(data[0].revents, POLLIN);

    // A stop outranks a descriptor that is ready too.
    stop.request();
    pollfd both[1] = { { reader.get(), POLLIN, 0 } };
    EXPECT_EQ(wait_or_stop(stop, both), Woken::Stopped);
}
