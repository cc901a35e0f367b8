#include "deck/deck.hpp"
#include "trv/paths.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace trv {
namespace {

pid_t start_sleeper()
{
    pid_t pid = -1;
    char program[] = "sleep";
    char seconds[] = "30";
    char* argv[] = { program, seconds, nullptr };
    EXPECT_EQ(::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ), 0);
    return pid;
}

// True once the child is gone and reaped: waiting for it then fails with ECHILD.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(StreamWatchdog, EndsASilentPlayerAndStopsOnTheFlag)
{
    auto player = std::make_shared<DeckSoundPlayer>();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    pid_t pid = start_sleeper();
    player->player.child.emplace(pid);
    player->last_chunk_ms = now_ms() - 1600;
    std::thread watchdog(stream_watchdog, player, stop);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    {
        std::lock_guard lock(player->player.mutex);
        EXPECT_FALSE(player->player.child.has_value());
    }
    EXPECT_TRUE(reaped(pid));
    stop->store(true);
    watchdog.join();
}

TEST(DeckView, ListsOnlineClientsFirstThenNewest)
{
    DeckViewState deck;
    uint64_t now = now_ms();
    deck.clients["old"] = DeckClient { .id = "old", .name = "b", .last_ms = now - 60000 };
    deck.clients["deck"] = DeckClient { .id = "deck", .name = "z", .last_ms = now - 1000 };
    deck.clients["new"] = DeckClient { .id = "new", .name = "a", .last_ms = now - 500 };
    deck.frame = DeckFrame { .jpeg = "\xff\xd8", .page = "home", .ts_ms = now - 100, .seq = 3 };
    deck.watch_set = true;
    deck.watch_until = now + 8000;

    auto status = deck_view_snapshot(deck);
    EXPECT_TRUE(status.live);
    EXPECT_TRUE(status.watched);
    EXPECT_EQ(status.seq, 3u);
    ASSERT_EQ(status.clients.size(), 3u);
    EXPECT_EQ(status.clients[0].id, "new");
    EXPECT_EQ(status.clients[1].id, "deck");
    EXPECT_EQ(status.clients[2].id, "old");
    EXPECT_FALSE(status.clients[2].online);
    EXPECT_EQ(deck_frame_snapshot(deck), std::optional<std::string>("\xff\xd8"));
}

}  // namespace
}  // namespace trv
