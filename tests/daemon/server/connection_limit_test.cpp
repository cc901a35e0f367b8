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

// A full address share closes its connection idle longest, but not one whose peer has sent the first
// bytes of a request that its thread has not yet marked, and not one whose request has begun. When
// none is left to close, the newcomer is refused and keeps its socket.
TEST(ConnectionLimit, ClosesTheOldestIdleButNeverOneWithARequestUnderWay)
{
    auto limit = std::make_shared<ConnectionLimit>(ConnectionShares { .all = 16, .public_peers = 8, .per_address = 3 });
    auto start = ConnectionLimit::Clock::now();
    Pair first, second, third, fourth, fifth;

    auto take = [&](Pair& pair, int second_offset) {
        return ConnectionLimit::take(limit, PeerKind::Private, "10.0.0.2", pair.ours, start + std::chrono::seconds(second_offset));
    };
    auto slot_1 = take(first, 0);
    auto slot_2 = take(second, 1);
    auto slot_3 = take(third, 2);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_1));
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_3));

    ASSERT_EQ(::send(first.peer.get(), "G", 1, MSG_NOSIGNAL), 1);  // not yet seen by its thread
    ASSERT_TRUE(std::get<ConnectionLimit::Slot>(slot_2).begin_request());

    auto slot_4 = take(fourth, 3);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(slot_4));
    EXPECT_FALSE(first.closed_by_listener());
    EXPECT_FALSE(second.closed_by_listener());
    EXPECT_TRUE(third.closed_by_listener());
    EXPECT_FALSE(std::get<ConnectionLimit::Slot>(slot_3).begin_request());

    ASSERT_EQ(::send(fourth.peer.get(), "G", 1, MSG_NOSIGNAL), 1);
    auto refused = take(fifth, 4);
    ASSERT_TRUE(std::holds_alternative<ConnectionLimit::Full>(refused));
    EXPECT_EQ(std::get<ConnectionLimit::Full>(refused), ConnectionLimit::Full::Address);
    EXPECT_GE(fifth.ours.get(), 0);
    EXPECT_FALSE(first.closed_by_listener());
    EXPECT_FALSE(fourth.closed_by_listener());

    // Another address still has its own share.
    Pair other;
    EXPECT_TRUE(std::holds_alternative<ConnectionLimit::Slot>(
        ConnectionLimit::take(limit, PeerKind::Private, "10.0.0.3", other.ours, start + 5s)));
}
