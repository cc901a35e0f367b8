// Whole window frames drawn without a display: the toolkit's own layout record, with the window's real
// fonts, tells whether a page needs a horizontal scrollbar, whether the sidebar scrolls, and what an edit
// field shows after the stored value changed elsewhere, and what look the window took.
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/frame.hpp"
#include "gui/page_registry.hpp"
#include "gui/theme/palette.hpp"
#include "gui/window.hpp"
#include "settings/config_api.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>

namespace trv {
namespace {

class NoContext final : public WindowContext {
public:
    void show_and_focus() override {}
    void close() override {}
};

class PageFrames : public ::testing::Test {
protected:
    void SetUp() override
    {
        DaemonConfig config;
        config.setup_done = true;
        config.update_remote = "http://127.0.0.1:9/owner/repo";  // the automatic release check stays on loopback
        state = build_state(config, std::make_shared<EventLog>());
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DeltaTime = 1.0f / 60;
        app = create_app(state, std::make_shared<WindowControl>(), std::make_shared<NoContext>());
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        resize(k_window_width, k_window_height);
    }
    void TearDown() override
    {
        // The frames start jobs (the release check, the bluetooth status, page refreshes) on threads of their
        // own that end by themselves; none may outlive the state, the folder and the environment it uses.
        EXPECT_TRUE(test::wait_for_short_jobs(std::chrono::seconds(30)));
        app.reset();
        ImGui::DestroyContext();
    }

    static void resize(float width, float height) { ImGui::GetIO().DisplaySize = ImVec2(width, height); }
    // A few frames, so the layout settles: a window's scrollbars follow the size its content had a frame before.
    void frames(int count = 3)
    {
        for (int i = 0; i < count; ++i) {
            ImGui::NewFrame();
            update_window(*app, FrameInput { .now = std::chrono::steady_clock::now() });
            ImGui::Render();
        }
    }
    static ImGuiWindow& panel(const char* name)
    {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        EXPECT_NE(window, nullptr) << name;
        return *window;
    }
    // The wizard in place of the pages from the next frame on (the status renewal reads the configuration).
    void show_wizard(WizardStep step)
    {
        ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& config) { config.setup_done = false; }).ok());
        app->status = status_snapshot(*state);
        app->pages.wizard.step = step;
    }
    void show_pages()
    {
        ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& config) { config.setup_done = true; }).ok());
        app->status = status_snapshot(*state);
    }

    test::TempHome home;
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

TEST_F(PageFrames, NoPageNeedsAHorizontalScrollbarAtTheDefaultSizeInAnyLanguage)
{
    for (Language lang : { Language::Russian, Language::English, Language::Ukrainian }) {
        app->lang = lang;
        for (const PageEntry& entry : page_registry()) {
            SCOPED_TRACE(std::string(entry.title_en) + " in language " + std::to_string(static_cast<int>(lang)));
            app->page = entry.page;
            frames();
            ImGuiWindow& page = panel("##page");
            EXPECT_FALSE(page.ScrollbarX) << "content " << page.ContentSize.x << " wide in " << page.InnerRect.GetWidth();
        }
    }
}

TEST_F(PageFrames, SidebarScrollsToItsLastButtonAtTheMinimumSize)
{
    resize(k_window_min_width, k_window_min_height);
    frames();
    ImGuiWindow& sidebar = panel("##sidebar");
    ASSERT_GT(sidebar.ScrollMax.y, 0) << "at the minimum size the entries and the about card do not fit";
    EXPECT_EQ(sidebar.Scroll.y, 0);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(100, k_window_min_height / 2.0f);
    for (int i = 0; i < 10 && sidebar.Scroll.y < sidebar.ScrollMax.y; ++i) {
        io.MouseWheel = -3;
        frames(1);
    }
    EXPECT_EQ(sidebar.Scroll.y, sidebar.ScrollMax.y) << "the wheel brings the last button into view";
}

// An edit field shows the stored value when it changes elsewhere (the API, the wizard, another page) and
// the user has not typed in it; typing keeps the user's text.
TEST_F(PageFrames, EditFieldsFollowStoredValuesChangedElsewhere)
{
    struct Case {
        const char* name;
        Page page;
        std::function<void(DaemonConfig&)> change;
        std::function<StoredEdit&(GuiApp&)> field;
        const char* shown;
        std::optional<WizardStep> wizard = std::nullopt;  // drawn by this step of the wizard instead of a page
    };
    const Case cases[] = {
        { "network name", Page::Settings, [](DaemonConfig& c) { c.name = "Newcomer PC"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.settings.name; }, "Newcomer PC" },
        { "viiper password", Page::Gamepads, [](DaemonConfig& c) { c.viiper.password = "new-key"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.gamepads.viiper_password; }, "new-key" },
        { "viiper source", Page::Gamepads, [](DaemonConfig& c) { c.viiper.source = "https://git.example.org/me/viiper"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.gamepads.viiper_source; }, "https://git.example.org/me/viiper" },
        { "home assistant address", Page::HomeAssistant, [](DaemonConfig& c) { c.ha.url = "http://ha.invalid:8123"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.ha.url; }, "http://ha.invalid:8123" },
        { "home assistant token", Page::HomeAssistant, [](DaemonConfig& c) { c.ha.token = "long-lived"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.ha.token; }, "long-lived" },
        { "wizard's computer name", Page::Overview, [](DaemonConfig& c) { c.name = "Newcomer PC"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.wizard.name; }, "Newcomer PC", WizardStep::Password },
        { "wizard's viiper password", Page::Overview, [](DaemonConfig& c) { c.viiper.password = "new-key"; },
            [](GuiApp& a) -> StoredEdit& { return a.pages.wizard.viiper_password; }, "new-key", WizardStep::Viiper },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->page = c.page;
        if (c.wizard)
            show_wizard(*c.wizard);
        frames(1);
        ASSERT_TRUE(change_config_and_save(*state->config, c.change).ok());
        frames(1);
        EXPECT_EQ(c.field(*app).text, c.shown);

        c.field(*app).text = "typed";
        c.field(*app).typed = true;
        ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& config) {
            config.name = config.viiper.password = config.viiper.source = config.ha.url = config.ha.token = "";
        }).ok());
        frames(1);
        EXPECT_EQ(c.field(*app).text, "typed") << "the user's typing stays";
        if (c.wizard)
            show_pages();
    }
}

TEST_F(PageFrames, LanguageAndLookSetElsewhereShowInTheOpenWindow)
{
    app->page = Page::Settings;
    set_language(*app, Language::English);
    set_dark_theme(*app, false);
    frames();
    ASSERT_EQ(app->lang, Language::English) << "the window's own choice holds";
    ASSERT_FALSE(app->applied_dark);

    auto request = make_test_request("PATCH", "/api/v1/config", R"({"lang":"ru","dark":true})", std::string("127.0.0.1"));
    ASSERT_EQ(handle_config(*state, request).status, 200u);
    frames(1);
    EXPECT_EQ(app->lang, Language::Russian);
    EXPECT_TRUE(app->dark);
    EXPECT_TRUE(app->applied_dark) << "the look is applied in the frame that sees the change";
    ImVec4 background = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    ImVec4 dark = to_imgui(k_dark_palette.bg);
    EXPECT_TRUE(background.x == dark.x && background.y == dark.y && background.z == dark.z);

    set_language(*app, Language::Ukrainian);
    frames(1);
    EXPECT_EQ(app->lang, Language::Ukrainian) << "a later choice in the window is not taken back";
}

}  // namespace
}  // namespace trv
