// The security page's notice that pairing is paused: the clock text and the three lines in each language.
#include "pairing/page/security_model.hpp"
#include "pairing/pairing.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(SecurityModel, ClockTextInTheLocalZone)
{
    struct Case {
        const char* name;
        uint64_t wall_ms;
        int64_t offset_s;
        const char* shown;
    };
    constexpr uint64_t k_noon_ms = 1'797'422'400'000;  // 2026-12-16 12:00:00 UTC
    // The offset is in seconds and the time in milliseconds. Going west, 00:01 UTC minus 5 h 30
    // min must wrap to 18:31 of the day before; going east, 23:00 plus 2 h must wrap to 01:00.
    const Case cases[] = {
        { "UTC", k_noon_ms, 0, "12:00" },
        { "seconds dropped", k_noon_ms + 59'999, 0, "12:00" },
        { "east of UTC", k_noon_ms + 5 * 60'000, 3 * 3600, "15:05" },
        { "west, over midnight back", k_noon_ms - 12 * 3'600'000 + 60'000, -5 * 3600 - 1800, "18:31" },
        { "east, over midnight on", k_noon_ms + 11 * 3'600'000, 2 * 3600, "01:00" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clock_text(c.wall_ms, c.offset_s), c.shown);
    }
}

TEST(SecurityModel, PairingPauseNoticeSaysSinceWhenHowManyAndUntilWhen)
{
    // Both times lie on the day of k_noon_ms: 120,000 ms after noon gives 12:02 and 540,000 ms
    // gives 12:09. The address count in the text is the number of sources, 2, while the password
    // count comes from failures, here equal to 45 + 5.
    PairingPause pause { .since_ms = 1'797'422'520'000,  // 12:02 UTC
        .until_ms = 1'797'422'940'000,                  // 12:09 UTC
        .failures = 50,
        .sources = { { "192.168.1.10", 45 }, { "192.168.1.11", 5 } } };
    EXPECT_EQ(pairing_pause_notice(pause, Language::Russian, 3 * 3600),
        (PairingPauseNotice { "спаривание приостановлено с 15:02", "неверных паролей: 50 · адресов: 2",
            "новые деки не смогут спариться до 15:09 или пока вы не разрешите снова." }));
    EXPECT_EQ(pairing_pause_notice(pause, Language::English, 0),
        (PairingPauseNotice { "pairing paused since 12:02", "wrong passwords: 50 · addresses: 2",
            "new decks cannot pair until 12:09 or until you allow it again." }));
    // The title alone is compared here, so the other two Ukrainian lines are not pinned by this
    // test.
    EXPECT_EQ(pairing_pause_notice(pause, Language::Ukrainian, 0).title, "спарювання призупинено з 12:02");
}

}  // namespace
}  // namespace trv
