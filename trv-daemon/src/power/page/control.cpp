/*
 * Draws the control page each frame: a card of power buttons above a card with the searchable
 * application list. The first frame starts a job that reads the list, and the result returns
 * through the job sender as a step that stores it in the page state. Power and launch clicks also
 * go to jobs, whose outcomes return as toasts, so the frame does not wait for a command. Drawing
 * and the list step share the page state without a lock, which is why both belong on the UI
 * thread.
 */
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "power/page/control_model.hpp"
#include "power/page/control_page.hpp"
#include "power/power.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace trv {

JobApply app_list_step(AppList apps)
{
    // The lambda is mutable so that the captured list can be moved into the page rather than
    // copied; it is good for one run.
    return [apps = std::move(apps)](GuiApp& app) mutable {
        app.pages.control.apps_loading = false;
        app.pages.control.apps = std::move(apps);
    };
}

namespace {

constexpr size_t k_search_cap = 256;
constexpr float k_row_height = 30;  // the button's height; every row is one line

// Commands and the scan of the application folders run only here, on job threads.
void start_list_job(GuiApp& app)
{
    // Both flags are set before the job starts. If it cannot start, only apps_loading is cleared:
    // apps_requested stays set, so the page does not try again on every frame, and the refresh
    // button remains the way to retry.
    app.pages.control.apps_loading = app.pages.control.apps_requested = true;
    if (!start_job("trv-gui-apps", [sender = app.job_tx] { sender.send(app_list_step(*cached_applications())); }))
        app.pages.control.apps_loading = false;
}

void start_power_job(PowerAction action, const JobSender& sender)
{
    (void)start_job("trv-gui-power", [action, sender] { sender.send(toast_step(power_action(action))); });
}

void start_launch_job(std::string id, const JobSender& sender)
{
    (void)start_job("trv-gui-launch", [id = std::move(id), sender] { sender.send(toast_step(launch_app(id))); });
}

void draw_power_card(GuiApp& app, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_styled(small_text(tr(app.lang, "питание", "power"), palette.text_faint));
        for (const PowerButton& button : k_power_buttons) {
            // The first button opens the line and the others join it; the address comparison tells
            // which one is first.
            if (&button != &k_power_buttons[0])
                ImGui::SameLine();
            if (!outline_button(tr(app.lang, button.ru, button.en), palette.text, palette.border_strong).clicked)
                continue;
            // Tested before a job exists, so a click on restart or shut down ends in a toast and
            // power_action is not reached.
            if (power_refused_in_window(button.action))
                set_toast(app, tr(app.lang, "перезагрузка и выключение — только с деки", "restart and shutdown are only available from the deck"), false);
            else
                start_power_job(button.action, app.job_tx);
        }
        text_label(tr(app.lang, "выключение и перезагрузка требуют подтверждения с деки.",
                       "shut down and restart ask for confirmation on the deck."),
            palette.text_muted);
    });
    // ImGui adds ItemSpacing.y after the dummy, so that amount is subtracted to make the gap 10 in
    // total: with a spacing of 4 the dummy is 6 high.
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
}

void place_at_right(float right_edge, float width)
{
    // The cursor moves right but not left, so a wide text before it is not overdrawn. With
    // right_edge 600 and width 80, a cursor at 400 goes to 520, while one at 560 stays there.
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right_edge - width), at.y));
}

void draw_apps_header(GuiApp& app, const ThemePalette& palette, float right_edge)
{
    draw_styled(small_text(tr(app.lang, "приложения", "applications"), palette.text_faint));
    if (app.pages.control.apps_loading) {
        ImGui::SameLine();
        spinner(palette.text_muted);
    }
    ImGui::SameLine();
    std::string label = caption_case(tr(app.lang, "обновить", "refresh"));
    // The button's width has to be known before it is drawn: the label measured at size 13 without
    // wrapping, plus the frame padding on both sides.
    place_at_right(right_edge,
        font(FontFamily::Proportional, 13)->CalcTextSizeA(13, 1e9f, 0, label.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x);
    if (outline_button(label, palette.text, palette.border_strong).clicked)
        start_list_job(app);
}

void draw_apps_search(GuiApp& app, const ThemePalette& palette)
{
    std::string hint = tr(app.lang, "поиск приложения", "search applications");
    text_field("##app_search", app.pages.control.search, k_search_cap, false, 320, hint.c_str());
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    // This is the size of the whole list, not the number of entries that match the search.
    draw_styled(StyledText { std::to_string(app.pages.control.apps.size()), FontFamily::Proportional, 11, palette.text_faint });
}

// One row; true when its start button was clicked.
bool draw_app_row(GuiApp& app, const AppEntry& entry, const ThemePalette& palette, float right_edge, float button_width)
{
    // The row's top is kept because the texts are drawn 7 lower, to sit beside the taller button,
    // and the button must then return to the top.
    ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + 7));
    draw_styled(StyledText { app_row_name(entry), FontFamily::Proportional, 13.5f, palette.text_strong });
    if (std::string detail = app_row_detail(entry); !detail.empty()) {
        ImGui::SameLine();
        draw_styled(StyledText { std::move(detail), FontFamily::Proportional, 12, palette.text_faint });
    }
    // SameLine puts the cursor after the last text, which gives the max below the leftmost place
    // the button may take.
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right_edge - button_width), row.y));
    return outline_button(tr(app.lang, "запустить", "start"), palette.text, palette.border_strong).clicked;
}

// Only the rows in view are laid out: the list may hold a thousand entries.
void draw_app_rows(GuiApp& app, const ThemePalette& palette, float right_edge)
{
    std::string query = app_search_query(app.pages.control.search);
    // Holds indices into the list, so filtering copies no entries and the clipper gets the
    // filtered count. It is rebuilt each frame and must not outlive a change of the list.
    std::vector<size_t> matches;
    for (size_t i = 0; i < app.pages.control.apps.size(); ++i) {
        if (app_matches(app.pages.control.apps[i], query))
            matches.push_back(i);
    }
    std::string label = caption_case(tr(app.lang, "запустить", "start"));
    float button_width = font(FontFamily::Proportional, 13)->CalcTextSizeA(13, 1e9f, 0, label.c_str()).x
        + 2 * ImGui::GetStyle().FramePadding.x;
    // The click is only noted inside the loop, as a copy of the id; the job starts once the
    // clipper has finished.
    std::optional<std::string> launch;
    ImGuiListClipper clipper;
    // The height given must equal the real distance between rows, or the scroll range and the
    // visible rows drift apart: with a spacing of 4 it is 34.
    clipper.Begin(static_cast<int>(matches.size()), k_row_height + ImGui::GetStyle().ItemSpacing.y);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const AppEntry& entry = app.pages.control.apps[matches[static_cast<size_t>(i)]];
            // All start buttons carry the same label, so the row number keeps their ImGui ids
            // distinct.
            ImGui::PushID(i);
            if (draw_app_row(app, entry, palette, right_edge, button_width))
                launch = entry.id;
            ImGui::PopID();
        }
    }
    clipper.End();
    if (launch)
        start_launch_job(std::move(*launch), app.job_tx);
}

}  // namespace

void draw_control_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    if (!app.pages.control.apps_requested && !app.pages.control.apps_loading)
        start_list_job(app);
    draw_power_card(app, palette);
    card_frame(palette, [&] {
        // Taken while the cursor is still at the card's left edge; after any item on a line it
        // would lie too far right.
        float right_edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
        draw_apps_header(app, palette, right_edge);
        draw_apps_search(app, palette);
        draw_app_rows(app, palette, right_edge);
    });
}

}  // namespace trv
