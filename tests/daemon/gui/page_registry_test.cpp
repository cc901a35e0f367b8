// The page registry: one complete row per page, the TRV_PAGE names, and the sidebar's dots and hooks.
#include "gui/app.hpp"
#include "gui/page_registry.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string_view>

namespace trv {
namespace {

using namespace std::chrono_literals;

bool filled(const char* text)
{
    return text && *text;
}

TEST(PageRegistry, EveryPageHasOneCompleteRowInEnumOrder)
{
    ASSERT_EQ(page_registry().size(), static_cast<size_t>(k_page_count));
    for (int i = 0; i < k_page_count; ++i) {
        const Page page = static_cast<Page>(i);
        const PageEntry& entry = page_registry()[i];
        SCOPED_TRACE(filled(entry.title_en) ? entry.title_en : "(untitled)");
        EXPECT_EQ(entry.page, page);
        EXPECT_EQ(&page_entry(page), &entry);
        EXPECT_TRUE(filled(entry.title_ru) && filled(entry.title_en));
        EXPECT_TRUE(filled(entry.subtitle_ru) && filled(entry.subtitle_en));
        EXPECT_TRUE(filled(entry.icon));
        EXPECT_NE(entry.draw, nullptr);
    }
    // Both pad pages carry the same glyph.
    EXPECT_STREQ(page_entry(Page::Gamepads).icon, page_entry(Page::SteamDeck).icon);
}

TEST(PageRegistry, EachEnvNameOpensItsOwnPage)
{
    std::set<std::string_view> names;
    for (const PageEntry& entry : page_registry()) {
        if (!entry.env_name)
            continue;
        SCOPED_TRACE(entry.env_name);
        EXPECT_TRUE(names.insert(entry.env_name).second) << "a name opens one page";
        EXPECT_EQ(page_from_env(entry.env_name), entry.page);
    }
    EXPECT_EQ(names, (std::set<std::string_view> { "screen", "deck", "audio" }));
}

class PageRegistrySidebarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = build_state(DaemonConfig {}, std::make_shared<EventLog>());
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }

    std::optional<Rgba> dot(Page page) const
    {
        const PageEntry& entry = page_entry(page);
        return entry.dot ? entry.dot(*app, k_dark_palette) : std::nullopt;
    }

    test::TempHome home;
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

TEST_F(PageRegistrySidebarTest, DotsShowPadsAndUnreadNotificationsOnly)
{
    for (const PageEntry& entry : page_registry()) {
        SCOPED_TRACE(entry.title_en);
        EXPECT_EQ(dot(entry.page), std::nullopt) << "no pads, nothing unread";
    }
    app->status.pads.push_back(PadInfo { .name = "левый" });
    app->status.notifications.unread = 1;
    for (const PageEntry& entry : page_registry()) {
        SCOPED_TRACE(entry.title_en);
        std::optional<Rgba> expected = entry.page == Page::Gamepads ? std::optional(k_dark_palette.ok)
            : entry.page == Page::Notifications                     ? std::optional(k_dark_palette.warn)
                                                                    : std::nullopt;
        EXPECT_EQ(dot(entry.page), expected);
    }
}

TEST_F(PageRegistrySidebarTest, OpeningHomeAssistantFromTheSidebarRefreshesItsEntities)
{
    for (const PageEntry& entry : page_registry()) {
        SCOPED_TRACE(entry.title_en);
        EXPECT_EQ(entry.on_select != nullptr, entry.page == Page::HomeAssistant);
    }
    app->pages.ha.refreshed_at = std::chrono::steady_clock::now();
    const auto before = std::chrono::steady_clock::now();
    page_entry(Page::HomeAssistant).on_select(*app);
    const auto after = std::chrono::steady_clock::now();
    // A minute old: the page's refresh is due at once.
    EXPECT_GE(app->pages.ha.refreshed_at, before - 60s);
    EXPECT_LE(app->pages.ha.refreshed_at, after - 60s);
}

}  // namespace
}  // namespace trv
