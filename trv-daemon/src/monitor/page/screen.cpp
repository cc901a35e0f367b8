// The screen page: the first filling of the edit fields, the guided card with its step indicator,
// navigation and steps 0 to 2 with the readiness blocks. The live card, step 3 and the tools card are
// in screen_live.cpp.
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "monitor/page/screen_model.hpp"
#include "monitor/page/screen_parts.hpp"

#include <imgui.h>

namespace trv {

namespace {

// Shared by the click area and the painted frame of mode_card, so both always cover the same
// rectangle.
constexpr float k_mode_card_width = 260;
constexpr float k_mode_card_height = 78;

// The step's stored value is zero-based, so step 0 is shown as 1. The numbers are plain text;
// moving between steps is left to draw_navigation.
void draw_step_indicator(GuiApp& app, const ThemePalette& palette)
{
    wrapped_text(tr(app.lang, "мастер", "wizard"), FontFamily::Proportional, 16, palette.text);
    for (ScreenStep step : k_screen_steps) {
        ImGui::SameLine();
        std::string number = std::to_string(static_cast<int>(step) + 1);
        draw_styled(StyledText { number, FontFamily::Proportional, 11, step == app.pages.screen.step ? palette.link : palette.text_faint });
    }
}

// Paints a card by hand over an invisible button, which reserves the space and reports the click.
// The caller works out the selected flag before the click is known, so a newly chosen card gets
// its highlight on the next frame.
bool mode_card(const char* id, std::string_view title, std::string_view description, bool selected, const ThemePalette& palette)
{
    // Read before the button is placed, because placing it moves the cursor on.
    ImVec2 corner = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton(id, ImVec2(k_mode_card_width, k_mode_card_height));
    ImVec2 far(corner.x + k_mode_card_width, corner.y + k_mode_card_height);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    // The chosen card is a selection like any chosen value: the accent fill inside the white stroke, white text.
    if (selected) {
        draw->AddRectFilled(corner, far, ImGui::GetColorU32(ImGuiCol_Header));
        draw->AddRect(corner, far, ImGui::GetColorU32(ImGuiCol_NavHighlight), 0, 0, 1);
    } else {
        draw->AddRectFilled(corner, far, to_imgui_u32(palette.bg));
        draw->AddRect(corner, far, to_imgui_u32(palette.border), 0, 0, 1);
    }
    // AddText is given a zero-terminated string here, which a string_view does not promise, hence
    // the copies.
    std::string heading(title);
    std::string body(description);
    uint32_t white = to_imgui_u32(rgb(0xffffff));
    draw->AddText(font(FontFamily::Proportional, 14), 14, ImVec2(corner.x + 12, corner.y + 12),
        selected ? white : to_imgui_u32(palette.text_strong), heading.c_str());
    // Wraps at 236 pixels: the 260 of the card less 12 on either side. Only the width is limited,
    // so a long description could run past the card's bottom edge.
    draw->AddText(font(FontFamily::Proportional, 12), 12, ImVec2(corner.x + 12, corner.y + 34),
        selected ? white : to_imgui_u32(palette.text_muted), body.c_str(), nullptr, k_mode_card_width - 24);
    return clicked;
}

void draw_mode_step(GuiApp& app, const ThemePalette& palette)
{
    // A reference into the edit fields: a click changes the form only, and nothing is sent to the
    // monitor from this step.
    MonitorMode& mode = app.pages.screen.settings.mode;
    text_label(tr(app.lang, "что нужно сделать?", "what should the extra screen do?"), palette.text_muted);
    // ImGui puts its item spacing both before and after the dummy. Taking it off once leaves a gap
    // of 6 pixels plus one normal spacing: with a spacing of 4 the dummy is 2 high and the whole
    // gap is 10. The other dummies of this shape work the same way.
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    if (mode_card("##extend", tr(app.lang, "дополнительный монитор", "extra monitor"),
            tr(app.lang, "второй рабочий стол справа от основного", "a second desktop to the right"),
            mode == MonitorMode::Extend, palette))
        mode = MonitorMode::Extend;
    ImGui::SameLine();
    if (mode_card("##mirror", tr(app.lang, "зеркало", "mirror"), tr(app.lang, "копия основного экрана", "a copy of the main screen"),
            mode == MonitorMode::Mirror, palette))
        mode = MonitorMode::Mirror;
}

// A drag field of a u32 edit field: the control works on an int, the field takes the clamped value.
void drag_u32(const char* id, uint32_t& field, ScreenRange range)
{
    int value = static_cast<int>(field);
    ImGui::SetNextItemWidth(90);
    // DragInt reports true only when the value was edited, so a field is not rewritten by merely
    // being drawn. At a speed of 0.25 a drag of 40 pixels changes the value by 10; AlwaysClamp
    // holds typed numbers to the range as well.
    if (ImGui::DragInt(id, &value, 0.25f, static_cast<int>(range.low), static_cast<int>(range.high), "%d", ImGuiSliderFlags_AlwaysClamp))
        field = clamp_to(range, value);
}

// The presets come before the drag fields, so a preset picked in this frame already shows its
// width and height in the fields below.
void draw_size_step(GuiApp& app, const ThemePalette& palette)
{
    ScreenPageState& screen = app.pages.screen;
    text_label(tr(app.lang, "размер", "size"), palette.text_muted);
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    for (uint64_t index = 0; index < k_screen_presets.size(); ++index) {
        if (index > 0)
            ImGui::SameLine();
        // The index is the ID scope, which keeps the buttons apart even if two presets carry the
        // same label.
        ImGui::PushID(static_cast<int>(index));
        if (choice_button(k_screen_presets[index].label, screen.preset == index))
            pick_screen_preset(screen, index);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    draw_styled(small_text("w", palette.text_faint));
    ImGui::SameLine();
    drag_u32("##width", screen.settings.width, k_screen_width_range);
    ImGui::SameLine();
    draw_styled(small_text("h", palette.text_faint));
    ImGui::SameLine();
    drag_u32("##height", screen.settings.height, k_screen_height_range);
    // Judged by the numbers rather than by the preset, so a size dialled in by hand earns the
    // badge too.
    if (screen_size_recommended(screen.settings.width, screen.settings.height)) {
        ImGui::SameLine();
        pill_badge(tr(app.lang, "рекомендуется", "recommended"), palette.ok);
    }
}

void draw_backend_combo(GuiApp& app)
{
    MonitorBackend& chosen = app.pages.screen.settings.backend;
    ImGui::SetNextItemWidth(220);
    // BeginCombo is true only while the list is open, and EndCombo may be called only then; the
    // early return keeps that pairing.
    if (!ImGui::BeginCombo("##backend", backend_label(app.lang, chosen)))
        return;
    for (MonitorBackend backend : k_screen_backend_choices) {
        if (ImGui::Selectable(backend_label(app.lang, backend), backend == chosen))
            chosen = backend;
    }
    ImGui::EndCombo();
}

// An empty output name stands for the automatic choice. The closed combo shows the stored name
// itself, so a chosen output that has left status.outputs stays visible and stays chosen until the
// user picks another.
void draw_output_combo(GuiApp& app, const MonitorStatus& status)
{
    std::string& chosen = app.pages.screen.settings.output;
    const char* automatic = tr(app.lang, "авто", "auto");
    ImGui::SetNextItemWidth(220);
    if (!ImGui::BeginCombo("##output", chosen.empty() ? automatic : chosen.c_str()))
        return;
    if (ImGui::Selectable(automatic, chosen.empty()))
        chosen.clear();
    for (size_t i = 0; i < status.outputs.size(); ++i) {
        const OutputInfo& output = status.outputs[i];
        // Scoped by position in the list, so outputs with equal labels remain separate entries.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(output_choice_label(output).c_str(), output.name == chosen))
            chosen = output.name;
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void draw_position_combo(GuiApp& app)
{
    MonitorCfg& settings = app.pages.screen.settings;
    // A mirror has no place beside the main screen, so the position is locked but keeps its value
    // for a return to Extend. EndDisabled has to run whether the combo is open or not, which is
    // why it stands outside the if.
    ImGui::BeginDisabled(settings.mode == MonitorMode::Mirror);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##position", screen_position_label(app.lang, settings.position))) {
        // Walks the enum by number from 0 to Below. This relies on the values being consecutive
        // and on Below being the last; a position added after it would not be offered until this
        // bound is moved.
        for (uint8_t i = 0; i <= static_cast<uint8_t>(MonitorPosition::Below); ++i) {
            auto position = static_cast<MonitorPosition>(i);
            if (ImGui::Selectable(screen_position_label(app.lang, position), position == settings.position))
                settings.position = position;
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
}

// Opens a new row, writes the label into column 0 and leaves the cursor in column 1, so the
// control drawn next lands beside it. Valid only between BeginTable and EndTable.
void grid_label(std::string_view text, const ThemePalette& palette)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::AlignTextToFramePadding();
    draw_styled(small_text(text, palette.text_faint));
    ImGui::TableSetColumnIndex(1);
}

void draw_rate_row(GuiApp& app, const ThemePalette& palette)
{
    MonitorCfg& settings = app.pages.screen.settings;
    draw_styled(small_text("fps", palette.text_faint));
    ImGui::SameLine();
    // The slider needs an int, so it edits a copy; the setting is written only when the slider
    // reports a change.
    int fps = static_cast<int>(settings.fps);
    ImGui::SetNextItemWidth(160);
    if (ImGui::SliderInt("##fps", &fps, static_cast<int>(k_screen_fps_range.low), static_cast<int>(k_screen_fps_range.high), "%d", ImGuiSliderFlags_AlwaysClamp))
        settings.fps = clamp_to(k_screen_fps_range, fps);
    ImGui::SameLine(0, 14);
    draw_styled(small_text(tr(app.lang, "качество", "quality"), palette.text_faint));
    ImGui::SameLine();
    int quality = settings.quality;
    ImGui::SetNextItemWidth(160);
    if (ImGui::SliderInt("##quality", &quality, static_cast<int>(k_screen_quality_range.low),
            static_cast<int>(k_screen_quality_range.high), "%d", ImGuiSliderFlags_AlwaysClamp))
        settings.quality = static_cast<uint8_t>(clamp_to(k_screen_quality_range, quality));
}

// Information only: the badge follows status.niri_virtual, and nothing here changes the settings
// or starts work.
void draw_niri_readiness(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "готовность", "readiness"), palette.text_faint));
    ImGui::SameLine();
    if (status.niri_virtual)
        pill_badge(tr(app.lang, "виртуальные выходы niri", "niri virtual outputs"), palette.ok);
    else
        pill_badge(tr(app.lang, "нужен biri", "biri is required"), palette.warn);
    same_line_if_fits(120);
    pill_badge(tr(app.lang, "vkms не нужен", "no vkms needed"), palette.text_muted);
    text_label(tr(app.lang,
                   "дополнительный монитор рисует сам композитор, поэтому он работает и с NVIDIA. на стоковом niri установите biri: paru -S biri-altinstall-git",
                   "the compositor draws the extra monitor itself, so it works with NVIDIA too. on stock niri install biri: paru -S biri-altinstall-git"),
        palette.text_faint);
}

void draw_vkms_readiness(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "готовность", "readiness"), palette.text_faint));
    // The pills come from the model in a fixed order, and each moves to a new line when the card
    // is too narrow for it.
    for (const ReadinessPill& pill : vkms_readiness_pills(status)) {
        same_line_if_fits(140);
        pill_badge(tr(app.lang, pill.ru, pill.en), pill.ready ? palette.ok : palette.warn);
    }
    // This pill appears only when the status names a vm. It is neutral in colour because it is
    // neither a pass nor a failure.
    if (!status.vm.empty()) {
        same_line_if_fits(140);
        pill_badge(status.vm, palette.text_muted);
    }
    text_label(tr(app.lang, "одна кнопка загрузит vkms и оставит его включённым после перезагрузки — вручную ничего писать не нужно",
                   "one button loads vkms and keeps it enabled after a reboot — no manual files to write"),
        palette.text_faint);
    secret_text_field("##sudo", tr(app.lang, "пароль sudo, если спросят", "sudo password, if asked"), app.pages.screen.sudo_password, 240);
    ImGui::SameLine();
    if (primary_button(tr(app.lang, "подготовить vkms", "prepare vkms"), palette.primary_bg, palette.primary_text).clicked) {
        // The job gets its own copies of the state pointer, the password and the sender, so it
        // does not reach back into the app while frames go on being drawn. The lambda is mutable
        // because it moves those copies onward; its result returns through the sender as a toast.
        start_job("trv-gui-vkms", [state = app.state, password = app.pages.screen.sudo_password.text, sender = app.job_tx]() mutable {
            prepare_vkms_job(std::move(state), std::move(password), std::move(sender));
        });
    }
}

// Draws the capture choices first and the readiness block for them afterwards. The block is a pure
// function of mode, backend and niri support, so it needs no state of its own.
void draw_capture_step(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    if (ImGui::BeginTable("##capture", 2, ImGuiTableFlags_None, ImVec2(360, 0))) {
        ImGui::TableSetupColumn("##label", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableSetupColumn("##control", ImGuiTableColumnFlags_WidthFixed, 230);
        grid_label(tr(app.lang, "механизм", "mechanism"), palette);
        draw_backend_combo(app);
        grid_label(tr(app.lang, "выход", "output"), palette);
        draw_output_combo(app, status);
        grid_label(tr(app.lang, "позиция", "position"), palette);
        draw_position_combo(app);
        ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    draw_rate_row(app, palette);
    const MonitorCfg& settings = app.pages.screen.settings;
    // Worked out after the combos, so a backend picked in this frame brings up its own block at
    // once.
    ReadinessBlock block = readiness_block(settings.mode, settings.backend, status.niri_virtual);
    if (block == ReadinessBlock::None)
        return;
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
    if (block == ReadinessBlock::Niri)
        draw_niri_readiness(app, status, palette);
    else
        draw_vkms_readiness(app, status, palette);
}

// Offers "back" on every step but the first and "next" on every step but the last. It changes the
// stored step only, and no field is checked before moving on.
void draw_navigation(GuiApp& app, const ThemePalette& palette)
{
    ScreenStep& step = app.pages.screen.step;
    if (auto before = screen_step_before(step)) {
        if (small_text_button(tr(app.lang, "назад", "back"), palette.text_muted))
            step = *before;
        ImGui::SameLine();
    }
    // Asked after "back": a step that just went back shows "next" in the same frame.
    if (auto after = screen_step_after(step);
        after && primary_button(tr(app.lang, "далее", "next"), palette.primary_bg, palette.primary_text).clicked)
        step = *after;
}

void draw_guided_card(GuiApp& app, const MonitorStatus& status, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_step_indicator(app, palette);
        ImGui::Dummy(ImVec2(0, 4));
        // Runs ahead of draw_navigation, so a click on "back" or "next" shows the new step's body
        // from the next frame on. The indicator above has been drawn by then as well and changes
        // together with the body.
        switch (app.pages.screen.step) {
        case ScreenStep::Mode:
            draw_mode_step(app, palette);
            break;
        case ScreenStep::Size:
            draw_size_step(app, palette);
            break;
        case ScreenStep::Capture:
            draw_capture_step(app, status, palette);
            break;
        case ScreenStep::Start:
            draw_screen_start_step(app, status, palette);
            break;
        }
        ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
        draw_navigation(app, palette);
    });
}

}  // namespace

// Entry point of the page, run for each frame. The live card appears only while the monitor runs;
// the guided card stays below it, so the settings can be edited during a session too.
void draw_screen_page(GuiApp& app, const PageView& view)
{
    const MonitorStatus& status = view.status.monitor;
    // Has to come before the cards: they draw from the edit fields, which on the first frame hold
    // no applied settings yet.
    follow_screen_settings(app.pages.screen, status);
    const ThemePalette& palette = view.palette;
    if (status.running) {
        draw_screen_live_card(app, status, palette);
        ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    }
    draw_guided_card(app, status, palette);
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    draw_screen_tools_card(app, status, palette);
}

}  // namespace trv
