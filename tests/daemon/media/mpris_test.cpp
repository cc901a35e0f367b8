// Reading the players over one kept connection, against fake players on a private session bus.
#include "../desktop_tools.hpp"

#include "media/mpris.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::PlayersOnBus;
using trv::test::TempHome;

// A player that answered once and then holds its calls keeps that answer, marked stale; one that never
// answered is left out; neither holds a read past its deadline.
TEST(MprisBus, LateAnswersAreKeptAsStaleAndSilentPlayersLeftOut)
{
    TempHome home;
    PlayersOnBus peers(home);
    auto properties = nlohmann::json { { "PlaybackStatus", "Playing" }, { "Metadata", { { "xesam:title", "Song" } } } }.dump();
    auto& once = peers.start("once", properties, { "--answers", "1" });
    peers.start("silent", properties, { "--answers", "0" });
    MprisBus bus;

    std::vector<PlayerAnswer> answers;
    ASSERT_TRUE(trv::test::wait_until([&] { return (answers = bus.read_players(300ms)).size() == 1; }, 10s));
    EXPECT_EQ(answers[0].name, "once");
    EXPECT_EQ(answers[0].reading.title, "Song");
    // Fresh also when it came after the read that asked: it is newer than the read before.
    EXPECT_FALSE(answers[0].stale);

    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read);
        answers = bus.read_players(300ms);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].name, "once");
        EXPECT_EQ(answers[0].reading.status, "Playing");
        EXPECT_EQ(answers[0].reading.title, "Song");
        EXPECT_TRUE(answers[0].stale);
    }
    EXPECT_NE(once.output().find("held GetAll"), std::string::npos) << once.output();
}
