// Whole window frames drawn without a display: the toolkit's own layout record, with the window's real
// fonts, tells whether a page needs a horizontal scrollbar, whether the sidebar scrolls, and what an edit
// field shows after the stored value changed elsewhere; the draw lists tell where things were drawn.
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

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>

namespace trv {
namespace {

// Counts the wake-ups the window's loop would get.
class NoContext final : public WindowContext {
public:
    void show_and_focus() override {}
    void close() override {}
    void wake() override
    {
        {
            std::lock_guard lock(mutex);
            ++wakes;
        }
        woken.notify_all();
    }
    bool wait_for_wake(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(mutex);
        return woken.wait_for(lock, limit, [&] { return wakes > 0; });
    }

    std::mutex mutex;
    std::condition_variable woken;
    size_t wakes = 0;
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
        app = create_app(state, std::make_shared<WindowControl>(), context);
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

    std::shared_ptr<NoContext> context = std::make_shared<NoContext>();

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

// Stopping VIIPER runs as a job; the loop sleeps until the job's result wakes it, and the frame it then
// draws shows the toast and takes the status again.
TEST_F(PageFrames, AFinishedJobWakesTheLoopForTheFrameThatShowsItsResult)
{
    stop_viiper_from_gui(*app);
    ASSERT_TRUE(context->wait_for_wake(std::chrono::seconds(20)));
    apply_waiting_job_results(*app);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_EQ(app->toast->message, "viiper остановлен");
    EXPECT_TRUE(refresh_status_if_due(*app, std::chrono::steady_clock::now()));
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

// What one panel drew in a frame: the visible part of each triangle of its content, with its colour.
struct DrawnTriangle {
    ImRect box;
    ImU32 colour;  // 0 for a smoothed edge, whose outer corners fade out
    bool axis_aligned;  // a half of an upright rectangle: two x values and two y values
    bool textured;  // a letter or a smoothed line; plain fills use the font atlas's white pixel
};

std::vector<DrawnTriangle> drawn_content(const ImGuiWindow& window)
{
    std::vector<DrawnTriangle> drawn;
    const ImDrawList& list = *window.DrawList;
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        ImRect clip(command.ClipRect.x, command.ClipRect.y, command.ClipRect.z, command.ClipRect.w);
        if (!window.InnerClipRect.Contains(clip))
            continue;  // the panel's background and scrollbars, drawn under its outer clip rectangle
        for (unsigned i = 0; i + 2 < command.ElemCount; i += 3) {
            ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
            ImVector<float> xs;
            ImVector<float> ys;
            bool textured = false;
            for (unsigned corner = 0; corner < 3; ++corner) {
                const ImDrawVert& vertex = list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + i + corner]];
                box.Add(vertex.pos);
                textured = textured || vertex.uv.x != white.x || vertex.uv.y != white.y;
                if (!xs.contains(vertex.pos.x))
                    xs.push_back(vertex.pos.x);
                if (!ys.contains(vertex.pos.y))
                    ys.push_back(vertex.pos.y);
            }
            box.ClipWithFull(clip);
            if (box.GetWidth() <= 0 || box.GetHeight() <= 0)
                continue;
            ImU32 colour = list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + i]].col;
            for (unsigned corner = 1; corner < 3; ++corner) {
                if (list.VtxBuffer[command.VtxOffset + list.IdxBuffer[command.IdxOffset + i + corner]].col != colour)
                    colour = 0;
            }
            drawn.push_back({ box, colour, xs.size() == 2 && ys.size() == 2, textured });
        }
    }
    return drawn;
}

std::string describe(const ImRect& box)
{
    std::ostringstream text;
    text << "(" << box.Min.x << ", " << box.Min.y << ")-(" << box.Max.x << ", " << box.Max.y << ")";
    return text.str();
}

bool same_box(const ImRect& one, const ImRect& other)
{
    return one.Min.x == other.Min.x && one.Min.y == other.Min.y && one.Max.x == other.Max.x && one.Max.y == other.Max.y;
}

// Letters inside a framed button or field that come within a pixel of its 1 px frame, whose smoothed
// line then covers their top or bottom.
void add_caption_faults(const std::vector<DrawnTriangle>& drawn, std::vector<std::string>& faults)
{
    const ImU32 frame_fill = ImGui::GetColorU32(ImGuiCol_Button);
    const ImU32 strokes[] = { ImGui::GetColorU32(ImGuiCol_Border), ImGui::GetColorU32(ImGuiCol_Separator) };
    std::vector<ImRect> frames;
    for (const DrawnTriangle& triangle : drawn) {
        bool known = std::any_of(frames.begin(), frames.end(), [&](const ImRect& frame) { return same_box(frame, triangle.box); });
        if (triangle.colour == frame_fill && triangle.axis_aligned && !triangle.textured && !known)
            frames.push_back(triangle.box);
    }
    for (const DrawnTriangle& letter : drawn) {
        if (!letter.textured || !letter.axis_aligned || std::find(std::begin(strokes), std::end(strokes), letter.colour) != std::end(strokes))
            continue;
        for (const ImRect& frame : frames) {
            if (!frame.Contains(letter.box.GetCenter()))
                continue;
            if (letter.box.Min.y >= frame.Min.y + 2 && letter.box.Max.y <= frame.Max.y - 2)
                continue;
            faults.push_back("a caption " + describe(letter.box) + " touches its frame " + describe(frame));
        }
    }
}

// What is wrong with the panel's edges: content past the right border of its cards, which span the
// content region (a 1 px border's smoothed edge reaches a pixel beyond it), selection fills of choices
// (accent rectangles) that overlap or touch, as two rows of choices without a gap do, and captions that
// touch their frames.
std::vector<std::string> edge_faults(const ImGuiWindow& window)
{
    const float border = window.ContentRegionRect.Max.x;
    const ImU32 selection = ImGui::GetColorU32(ImGuiCol_Header);
    std::vector<std::string> faults;
    std::vector<ImRect> fills;
    const std::vector<DrawnTriangle> drawn = drawn_content(window);
    add_caption_faults(drawn, faults);
    for (const DrawnTriangle& triangle : drawn) {
        if (triangle.box.Max.x > border + 1.5f) {
            std::ostringstream fault;
            fault << "past the card's right border at " << border << ": " << describe(triangle.box) << ", colour " << std::hex
                  << triangle.colour;
            faults.push_back(fault.str());
        }
        bool known = std::any_of(fills.begin(), fills.end(), [&](const ImRect& fill) { return same_box(fill, triangle.box); });
        if (triangle.colour == selection && triangle.axis_aligned && !known)
            fills.push_back(triangle.box);
    }
    for (size_t a = 0; a < fills.size(); ++a) {
        for (size_t b = a + 1; b < fills.size(); ++b) {
            const ImRect& one = fills[a];
            const ImRect& other = fills[b];
            if (one.Max.x < other.Min.x || other.Max.x < one.Min.x || one.Max.y < other.Min.y || other.Max.y < one.Min.y)
                continue;
            faults.push_back("selections meet: " + describe(one) + " and " + describe(other));
        }
    }
    return faults;
}

std::string first_lines(const std::vector<std::string>& lines, size_t count = 4)
{
    std::string text;
    for (size_t i = 0; i < std::min(count, lines.size()); ++i)
        text += lines[i] + "\n";
    if (lines.size() > count)
        text += "and " + std::to_string(lines.size() - count) + " more\n";
    return text;
}

TEST_F(PageFrames, NothingCrossesACardsRightBorderAndNoRowsOfChoicesMeet)
{
    struct View {
        std::string name;
        const char* panel;
        std::optional<Page> page;
        WizardStep step = WizardStep::Language;
    };
    std::vector<View> views;
    for (const PageEntry& entry : page_registry())
        views.push_back({ entry.title_en, "##page", entry.page });
    for (WizardStep step : k_wizard_steps)
        views.push_back({ "wizard step " + std::to_string(static_cast<int>(step)), "##wizard", std::nullopt, step });
    const ImVec2 sizes[] = { ImVec2(k_window_width, k_window_height), ImVec2(k_window_min_width, k_window_min_height) };

    for (const View& view : views) {
        if (view.page) {
            app->page = *view.page;
        } else if (app->status.setup_done) {
            show_wizard(view.step);
        }
        app->pages.wizard.step = view.step;
        for (ImVec2 size : sizes) {
            resize(size.x, size.y);
            for (Language lang : { Language::Russian, Language::English, Language::Ukrainian }) {
                SCOPED_TRACE(view.name + " at " + std::to_string(static_cast<int>(size.x)) + " in language "
                    + std::to_string(static_cast<int>(lang)));
                app->lang = lang;
                frames();
                // From the top down, a window's height at a time, so every card of a long page is drawn.
                ImGuiWindow& window = panel(view.panel);
                float step = std::max(100.0f, window.InnerRect.GetHeight() - 40);
                for (float scroll = 0;; scroll += step) {
                    ImGui::SetScrollY(&window, scroll);
                    frames();
                    auto faults = edge_faults(window);
                    EXPECT_TRUE(faults.empty()) << "scrolled to " << window.Scroll.y << "\n" << first_lines(faults);
                    if (scroll >= window.ScrollMax.y)
                        break;
                }
            }
        }
    }
}

// The chosen mode card is a selection like every chosen value: filled with the accent (not a shade darker
// than the other card), the other card left as it is.
TEST_F(PageFrames, ScreenPageFillsTheChosenModeCardWithTheAccent)
{
    app->page = Page::Screen;
    frames();  // the page's first showing fills its form from the stored settings
    std::vector<float> chosen_left;
    for (MonitorMode mode : { MonitorMode::Extend, MonitorMode::Mirror }) {
        SCOPED_TRACE(static_cast<int>(mode));
        app->pages.screen.settings.mode = mode;
        frames();
        std::vector<ImRect> cards;
        for (const DrawnTriangle& triangle : drawn_content(panel("##page"))) {
            bool card_sized = triangle.box.GetWidth() == 260 && triangle.box.GetHeight() == 78;
            bool known = std::any_of(cards.begin(), cards.end(), [&](const ImRect& card) { return same_box(card, triangle.box); });
            if (card_sized && triangle.colour == ImGui::GetColorU32(ImGuiCol_Header) && !known)
                cards.push_back(triangle.box);
        }
        ASSERT_EQ(cards.size(), 1u) << "one accent-filled card";
        chosen_left.push_back(cards[0].Min.x);
    }
    EXPECT_LT(chosen_left[0], chosen_left[1]) << "\"extra monitor\" is the left card, \"mirror\" the right one";
}

}  // namespace
}  // namespace trv
