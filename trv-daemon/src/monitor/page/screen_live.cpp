// The screen page while it runs and when it starts: the live card with its preview, step 3 of the guided
// card (summary, start, config hint, refreshing the outputs), the tools card, and the vkms job.
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/theme/widgets.hpp"
#include "monitor/page/screen_model.hpp"
#include "monitor/page/screen_parts.hpp"
#include "monitor/vkms_boot.hpp"
#include "state.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

// The outlined button at the row's right end.
bool right_end_button(std::string_view text, const ThemePalette& palette)
{
    // Measured in the caption_case form, at size 13 and with padding on both sides, to predict the
    // width of the button before it is drawn.
    std::string caption = caption_case(text);
    ImGui::PushFont(font(FontFamily::Proportional, 13));
    float width = ImGui::CalcTextSize(caption.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::PopFont();
    // SameLine takes an offset within the window. With a content edge at 800 and a button 90 wide
    // it starts at 662, the 48 being kept free on the right; in a narrow window the max stops it
    // from going left of the cursor.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width - 48));
    return outline_button(text, palette.text, palette.border_strong).clicked;
}

void draw_preview(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    // Recorded before the first frame too, so that even it is decoded at the size it is shown.
    PreviewSize size = screen_preview_size(ImGui::GetContentRegionAvail().x, status.width, status.height);
    ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
    // Stores the longer side in real pixels, rounded to the nearest. A preview of 720 by 405 on a
    // display with scale 2 gives 1440.
    app.pages.screen.preview_side = static_cast<uint32_t>(std::max(size.width * scale.x, size.height * scale.y) + 0.5f);
    if (!app.pages.screen.texture) {
        text_label(tr(app.lang, "ждём первый кадр…", "waiting for the first frame…"), palette.text_muted);
        return;
    }
    // Taken before the dummy moves the cursor; the dummy reserves the layout space, and the
    // picture is then painted over it.
    ImVec2 corner = ImGui::GetCursorScreenPos();
    ImVec2 far(corner.x + size.width, corner.y + size.height);
    ImGui::Dummy(ImVec2(size.width, size.height));  // takes no clicks
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(corner, far, to_imgui_u32(palette.bg_inset));
    // The numeric texture id is widened to pointer size first, as ImTextureID may be a pointer
    // type.
    draw->AddImage(reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(app.pages.screen.texture->id)), corner, far);
    draw->AddRect(corner, far, to_imgui_u32(palette.border), 0, 0, 1);
}

void stop_screen(GuiApp& app)
{
    monitor_stop(*app.state->monitor);
    set_toast(app, tr(app.lang, "экран остановлен", "screen stopped"), true);
}

void draw_config_hint(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    inset_box(ImGui::GetContentRegionAvail().x, palette, [&] {
        draw_styled(small_text(tr(app.lang, "что добавить в конфиг", "what to add to the config"), palette.text_muted));
        // Puts the copy button on the heading's row, starting 120 pixels from the card's inner
        // right edge.
        same_line_at(card_inner_right() - 120);
        copy_button(app.lang, status.config_hint, palette.text, palette.border_strong);
        if (!status.config_file.empty())
            code_label(status.config_file, palette.text_faint);
        wrapped_text(status.config_hint, FontFamily::Monospace, 11.5f, palette.text);
    });
}

}  // namespace

void draw_screen_live_card(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        wrapped_text(tr(app.lang, "в эфире", "live"), FontFamily::Proportional, 16, palette.ok);
        ImGui::SameLine();
        pill_badge(status.backend_label, palette.text_muted);
        ImGui::SameLine();
        pill_badge(status.output, palette.text_muted);
        // Drawn straight after the pills because it continues their row; an item in between would
        // pull the button onto another line.
        if (right_end_button(tr(app.lang, "остановить", "stop"), palette))
            stop_screen(app);
        text_label(screen_live_line(app.lang, status), palette.text_muted);
        // The error and the note are independent, so either, both or neither may show above the
        // preview.
        if (!status.last_error.empty())
            text_label(status.last_error, palette.err);
        if (!status.note.empty())
            text_label(status.note, palette.warn);
        ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
        draw_preview(app, status, palette);
    });
}

// Last step of the guided card: sums up the form, then offers to start it. The summary reads the
// edit fields, while the error, the note and the hint come from the monitor's status, so the two
// can differ until a start.
void draw_screen_start_step(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    const MonitorCfg& settings = app.pages.screen.settings;
    wrapped_text(screen_summary(app.lang, settings), FontFamily::Proportional, 14, palette.text);
    if (!settings.output.empty())
        code_label("output " + settings.output, palette.text_muted);
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    // While the monitor runs, the live card above already shows this error, so it is left out
    // here.
    if (!status.last_error.empty() && !status.running)
        text_label(status.last_error, palette.err);
    if (!status.note.empty())
        text_label(status.note, palette.warn);
    if (primary_button(tr(app.lang, "запустить экран", "start the screen"), palette.primary_bg, palette.primary_text).clicked)
        start_screen_async(app);
    ImGui::SameLine();
    // Flips a flag kept in the page state, so the hint stays open across frames and opens in the
    // same frame as the click.
    if (small_text_button(tr(app.lang, "подсказка по конфигу", "config hint"), palette.text_faint))
        app.pages.screen.show_hint = !app.pages.screen.show_hint;
    ImGui::SameLine();
    if (small_text_button(tr(app.lang, "обновить выходы", "refresh outputs"), palette.text_faint)) {
        refresh_screen_environment(*app.state->monitor);
        set_toast(app, tr(app.lang, "выходы обновлены", "outputs refreshed"), true);
    }
    if (app.pages.screen.show_hint)
        draw_config_hint(app, status, palette);
}

void draw_screen_tools_card(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        wrapped_text(tr(app.lang, "инструменты", "tools"), FontFamily::Proportional, 15, palette.text_strong);
        // Leaves only the heading when there is nothing to list. It also returns when BeginTable
        // is false, since EndTable may follow only a true one.
        if (status.tools.empty() || !ImGui::BeginTable("##tools", 2, ImGuiTableFlags_None))
            return;
        ImGui::TableSetupColumn("##name", ImGuiTableColumnFlags_WidthFixed, 220);
        ImGui::TableSetupColumn("##what", ImGuiTableColumnFlags_WidthStretch);
        for (const CaptureTool& tool : status.tools) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            status_dot(tool.installed ? palette.ok : palette.err, tool.installed);
            ImGui::SameLine();
            wrapped_text(tool.name, FontFamily::Proportional, 12, palette.text);
            ImGui::TableSetColumnIndex(1);
            // An installed tool tells what it is for, a missing one how to get it.
            if (tool.installed)
                text_label(tool.purpose, palette.text_muted);
            else
                text_label(tool.install_hint, palette.text_faint);
        }
        ImGui::EndTable();
    });
}

// Takes its arguments by value because the job can outlive the frame that started it; the shared
// pointer keeps the state alive until the job ends.
void prepare_vkms_job(std::shared_ptr<SharedState> state, std::string password, JobSender sender)
{
    Result<std::string> outcome = prepare_vkms(*state->monitor, password);
    // Overwrites this job's copy of the password, and only after prepare_vkms has finished reading
    // it.
    std::fill(password.begin(), password.end(), '\0');
    // Success and failure take the same way back: the whole Result becomes a toast.
    sender.send(toast_step(std::move(outcome)));
}

}  // namespace trv
