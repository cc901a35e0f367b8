#include "server/connection_limit.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace trv;
using namespace std::chrono_literals;

namespace {

// One connection as the listener sees it: our end goes into the limit, the peer's end stays here.
struct Pair {
    Pair()
    {
        int ends[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ours = Fd(ends[0]);
        peer = Fd(ends[1]);
    }
    // True when the listener shut our end down: the peer reads the end of the stream.
    bool closed_by_listener() const
    {
        char byte;
        return ::recv(peer.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }
    Fd ours;
    Fd peer;
};

}  // namespace

// A full address share closes the connection that has waited longest for a whole request: idle since
// its accept, or with a request arriving since that request's first byte, whose bytes no longer protect
// it. A connection whose whole request has arrived is never closed; when only such are left, the
// newcomer is refused and keeps its socket.
TEST(ConnectionLimit, ClosesTheLongestWaitingButNeverOneWhoseRequestHasArrived)
{
    auto limit = std::make_shared<ConnectionLimit>(ConnectionShares { .all = 16, .public_peers = 8, .per_address = 3 });
    auto start = ConnectionLimit::Clock::now();
    auto at = [start](int second) { return start + std::chrono::seconds(second); };
    Pair stalled, arrived, idle, first_new, second_new, third_new;

    auto take = [&](Pair& pair, int second) {
        return ConnectionLimit::take(limit, PeerKind::Private, "10.0.0.2", pair.ours, at(second));
    };
    auto slot_stalled = take(stalled, 0);
    auto slot_arrived = take(arrived, 1);
    auto slot_idle = take(idle, 2);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_stalled));
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_idle));
    auto& arrived_slot = std::get<ConnectionLimit::Slot>(slot_arrived);
    // The stalled head's first byte came before the idle connection was accepted.
    ASSERT_TRUE(std::get<ConnectionLimit::Slot>(slot_stalled).begin_request(at(1)));
    ASSERT_EQ(::send(stalled.peer.get(), "G", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(arrived_slot.begin_request(at(0)));
    ASSERT_TRUE(arrived_slot.request_arrived());

    auto slot_first_new = take(first_new, 3);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_first_new));
    EXPECT_TRUE(stalled.closed_by_listener());
    EXPECT_FALSE(std::get<ConnectionLimit::Slot>(slot_stalled).begin_request(at(3)));
    EXPECT_FALSE(std::get<ConnectionLimit::Slot>(slot_stalled).request_arrived());
    EXPECT_FALSE(idle.closed_by_listener());

    auto slot_second_new = take(second_new, 4);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_second_new));
    EXPECT_TRUE(idle.closed_by_listener());
    EXPECT_FALSE(first_new.closed_by_listener());
    EXPECT_FALSE(arrived.closed_by_listener());

    // Its reply out, the arrived connection waits again, from then on.
    auto& first_new_slot = std::get<ConnectionLimit::Slot>(slot_first_new);
    ASSERT_TRUE(first_new_slot.begin_request(at(4)));
    ASSERT_TRUE(first_new_slot.request_arrived());
    arrived_slot.end_request(at(5));
    auto slot_third_new = take(third_new, 6);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_third_new));
    EXPECT_TRUE(second_new.closed_by_listener()) << "waiting since its accept at 4 s";
    EXPECT_FALSE(arrived.closed_by_listener());

    // Every request of the share has arrived: the newcomer is refused, and other addresses keep their share.
    auto& third_new_slot = std::get<ConnectionLimit::Slot>(slot_third_new);
    ASSERT_TRUE(third_new_slot.begin_request(at(6)));
    ASSERT_TRUE(third_new_slot.request_arrived());
    ASSERT_TRUE(arrived_slot.begin_request(at(6)));
    ASSERT_TRUE(arrived_slot.request_arrived());
    Pair refused_pair;
    auto refused = take(refused_pair, 7);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Full>(refused));
    EXPECT_EQ(std::get<ConnectionLimit::Full>(refused), ConnectionLimit::Full::Address);
    EXPECT_GE(refused_pair.ours.get(), 0);
    EXPECT_FALSE(arrived.closed_by_listener());
    EXPECT_FALSE(first_new.closed_by_listener());
    EXPECT_FALSE(third_new.closed_by_listener());

    Pair other;
    EXPECT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(
        ConnectionLimit::take(limit, PeerKind::Private, "10.0.0.3", other.ours, at(8))));
}
