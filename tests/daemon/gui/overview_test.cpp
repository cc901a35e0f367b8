/*
 * Checks what the overview page's cards say, without drawing them. Each test fills a status record
 * by hand and passes it with a language and a palette to a function that returns the card's texts,
 * tags and buttons, which are compared as values. No daemon or window is involved, so a state such
 * as a lost connection is just a matter of setting fields. Where one record serves several checks,
 * later ones build on the fields set earlier.
 */
#include "status/page/overview.hpp"

#include "status/status.hpp"
#include "trv/config.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

const ThemePalette& P = k_dark_palette;

TEST(OverviewCards, UpdateBannerOnlyForANewerRelease)
{
    // Without a finished check there is no banner, the same as when the check found nothing newer.
    EXPECT_FALSE(update_banner_text(std::nullopt, Language::Russian));
    UpdateCheck check { .current = "0.7.7", .latest = "0.7.7", .newer = false };
    EXPECT_FALSE(update_banner_text(check, Language::English));
    // Both fields are set because the newer flag goes with the version; the banner's text then
    // takes both version numbers from the check.
    check.latest = "9.0.0";
    check.newer = true;
    EXPECT_EQ(update_banner_text(check, Language::English), "update available 0.7.7 → 9.0.0");
    // A tag is filled in as plain text, never read as a template.
    check.latest = "{}%s";
    EXPECT_EQ(update_banner_text(check, Language::Russian), "доступно обновление 0.7.7 → {}%s");
}

TEST(OverviewCards, ComputerCardTagsFollowSetupAndClients)
{
    DaemonStatus status;
    status.hostname = "box";
    status.platform = "linux";
    status.version = "0.7.7";
    status.connected_clients = 3;
    ComputerCard card = computer_card(status, Language::English, P);
    EXPECT_EQ(card.subtitle, "box · linux · 0.7.7");
    EXPECT_EQ(card.clients, (CardTag { "3 clients", P.text_muted }));
    // A fresh record has setup_done false, which gives the warning colour. Only that flag changes
    // before the next check, so the new tag can come from nothing else.
    EXPECT_EQ(card.setup, (CardTag { "setup", P.warn }));
    status.setup_done = true;
    EXPECT_EQ(computer_card(status, Language::Russian, P).setup, (CardTag { "настроен", P.ok }));
}

TEST(OverviewCards, ViiperThreeStates)
{
    struct Case {
        const char* name;
        bool installed;
        bool running;
        CardTag tag;
        const char* detail;
        ViiperButtons buttons;
    };
    const Case cases[] = {
        { "not installed", false, false, { "off", P.err }, "not installed", ViiperButtons::Install },
        { "installed, stopped", true, false, { "off", P.err }, "1.2 · 127.0.0.1:3242", ViiperButtons::Start },
        { "running", true, true, { "running", P.ok }, "1.2 · 127.0.0.1:3242", ViiperButtons::StopAndRestart },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DaemonStatus status;
        // The version and addresses are filled in for every case, so the "not installed" row
        // proves that the card leaves them out, not that they were missing.
        status.viiper = { .installed = c.installed, .running = c.running, .version = "1.2", .api_addr = "127.0.0.1:3242",
            .usb_addr = "127.0.0.1:3241" };
        status.pads.resize(2);
        ViiperCard card = viiper_card(status, Language::English, P);
        EXPECT_EQ(card.state, c.tag);
        EXPECT_EQ(card.detail, c.detail);
        EXPECT_EQ(card.buttons, c.buttons);
        // The pad line does not depend on VIIPER's state: it is the same in all three cases.
        EXPECT_EQ(card.pads, "2 virtual pads · 127.0.0.1:3241 usb");
    }
}

TEST(OverviewCards, NotificationsShowAtMostTwoCutLines)
{
    const std::string long_summary(50, 'x');
    // From none to three stored notifications. Odd counts are also the listening ones, so both the
    // tag colour and the detail text alternate while the number of lines grows.
    for (size_t stored = 0; stored <= 3; ++stored) {
        SCOPED_TRACE(stored);
        DaemonStatus status;
        status.notifications.listening = stored % 2 == 1;
        status.notifications.count = 7;  // the tag says what the store holds, the lines stay at two
        for (size_t i = 0; i < stored; ++i)
            status.notifications.recent.push_back({ .app = "app" + std::to_string(i), .summary = i == 0 ? long_summary : "s" });
        NotificationsCard card = notifications_card(status, Language::English, P);
        EXPECT_EQ(card.count, (CardTag { "7", stored % 2 == 1 ? P.ok : P.warn }));
        EXPECT_EQ(card.detail, stored % 2 == 1 ? "mirroring is on" : "waiting for a notification daemon");
        // Three stored notifications still give two lines. The ASSERT guards the indexing below.
        ASSERT_EQ(card.recent.size(), std::min<size_t>(stored, 2));
        if (stored > 0) {
            // Only the summary is cut: 50 letters become 43 plus the ellipsis, 44 characters in
            // all, with the app's name and the separator in front.
            EXPECT_EQ(card.recent[0], "app0 · " + std::string(43, 'x') + "…");
        }
        if (stored > 1) {
            EXPECT_EQ(card.recent[1], "app1 · s");
        }
    }
}

TEST(OverviewCards, ScreenAndHomeAssistantStates)
{
    DaemonStatus status;
    // Nothing is set yet, so this is the card for a screen that is off: a hint as the detail and
    // no frame line at all.
    ScreenCard off = screen_card(status, Language::English, P);
    EXPECT_EQ(off.state, (CardTag { "off", P.text_muted }));
    EXPECT_EQ(off.detail, "extra monitor or mirror");
    EXPECT_FALSE(off.frames);
    EXPECT_FALSE(off.running);
    status.monitor.running = true;
    status.monitor.backend_label = "vkms";
    status.monitor.width = 1280;
    status.monitor.height = 800;
    status.monitor.output = "Virtual-1";
    status.monitor.frames = 42;
    status.monitor.frame_age_ms = 16;
    // The same record with the screen running: the detail joins backend, size and output, and the
    // frame line appears.
    ScreenCard live = screen_card(status, Language::English, P);
    EXPECT_EQ(live.state, (CardTag { "live", P.ok }));
    EXPECT_EQ(live.detail, "vkms · 1280×800 · Virtual-1");
    EXPECT_EQ(live.frames, "42 frames · 16 ms");

    struct Case {
        const char* name;
        bool configured;
        bool connected;
        CardTag tag;
        const char* detail;
    };
    // Configured without a connection counts as an error and still shows the address. Not
    // configured shows the hint instead, even though the record holds an address in that case too.
    const Case cases[] = {
        { "not set", false, false, { "not set", P.text_muted }, "lights, scenes and sensors on the deck" },
        { "error", true, false, { "error", P.err }, "http://ha:8123 · 5 entities" },
        { "online", true, true, { "online", P.ok }, "http://ha:8123 · 5 entities" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the whole part of the record, so nothing carries over from the case before.
        status.ha = { .configured = c.configured, .connected = c.connected, .url = "http://ha:8123", .entities = 5 };
        HomeAssistantCard card = home_assistant_card(status, Language::English, P);
        EXPECT_EQ(card.state, c.tag);
        EXPECT_EQ(card.detail, c.detail);
    }
}

TEST(OverviewCards, ClientRowShowsIdAndAge)
{
    ClientRecord client { .id = "deck-1", .name = "deck", .last_seen_ms = 1'000'000 };
    // Both times are in milliseconds: 3 × 60,000 later makes three minutes.
    EXPECT_EQ(client_row_text(client, 1'000'000 + 3 * 60'000), "deck-1 · 3м");
    // Zero means that no time is known, so the row shows a dash and not an age counted from zero.
    client.last_seen_ms = 0;
    EXPECT_EQ(client_row_text(client, 5), "deck-1 · —");
}

}  // namespace
}  // namespace trv
