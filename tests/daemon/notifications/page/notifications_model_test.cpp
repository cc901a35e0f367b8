// The notifications page without a window: the status line and the hint under the switch, the dot
// colours and a record's texts cut for display.
#include "notifications/page/notifications_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(NotificationsPageModel, StatusLineAndHintFollowTheReceiver)
{
    struct Case {
        const char* name;
        NotificationsStatus status;
        Language lang;
        std::string line;
        std::optional<std::string> hint;
        bool hint_is_error;
    };
    // The third case leaves count out and still expects "0 buffered". It also sets listening to
    // false, so the hint about a missing daemon would apply if the error did not come first.
    const Case cases[] = {
        { "nothing listens, empty store", { .listening = false, .count = 0, .backend = "D-Bus" }, Language::Russian,
            "D-Bus · не слушает · 0 в буфере", "нужен запущенный демон уведомлений: mako, swaync, dunst, kde или gnome.", false },
        { "listening, in English", { .listening = true, .count = 45, .backend = "own" }, Language::English,
            "own · listening · 45 buffered", std::nullopt, false },
        { "a store error wins over the listener hint", { .listening = false, .backend = "b", .error = "bus gone" },
            Language::English, "b · not listening · 0 buffered", "bus gone", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(notifications_status_line(c.status, c.lang), c.line);
        auto hint = notifications_hint(c.status, c.lang);
        // Stops the test on a mismatch, so the branch below dereferences c.hint only when both
        // sides hold a text.
        ASSERT_EQ(hint.has_value(), c.hint.has_value());
        if (hint) {
            EXPECT_EQ(hint->text, *c.hint);
            EXPECT_EQ(hint->error, c.hint_is_error);
        }
    }
}

TEST(NotificationsPageModel, UrgencyColours)
{
    const ThemePalette& palette = k_dark_palette;
    EXPECT_EQ(urgency_colour(0, palette), palette.accent);
    EXPECT_EQ(urgency_colour(1, palette), palette.warn);
    EXPECT_EQ(urgency_colour(2, palette), palette.err);
    // 200 lies outside the three levels above and still gets the error colour, so an odd value
    // from a sender has a defined dot.
    EXPECT_EQ(urgency_colour(200, palette), palette.err);
}

TEST(NotificationsPageModel, OutsideTextsAreCutForDisplay)
{
    std::string huge_body(3000, 'b');
    // Both long texts go past their limits: 300 against 200 for the app, 3000 against 2000 for the
    // body. The limit includes the ellipsis, so 199 and 1999 letters remain.
    Notification record { .app = std::string(300, 'a'), .summary = "summary", .body = huge_body, .ts = 1'000 };
    // Both times are in milliseconds: 11000 - 1000 = 10000, which is shown as 10 seconds.
    NotificationCardText text = notification_card_text(record, 11'000);
    EXPECT_EQ(text.app, std::string(199, 'a') + "…");
    EXPECT_EQ(text.summary, "summary");
    EXPECT_EQ(text.body, std::string(1999, 'b') + "…");
    EXPECT_EQ(text.age, "10с");

    record.body.clear();
    EXPECT_EQ(notification_card_text(record, 11'000).body, "") << "an empty body draws no line";
}

}  // namespace
}  // namespace trv
