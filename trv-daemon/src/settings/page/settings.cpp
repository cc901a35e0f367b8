/*
 * Draws the settings page anew on each frame and turns clicks into actions. One configuration
 * snapshot feeds the rows of stored settings; a switch flips a local copy and passes it to a save,
 * so the new value shows once a later snapshot holds it. The network name differs: its text lives
 * in the page state between frames and is stored only when the save button is pressed. Language
 * and theme are read from the app object, not from the snapshot.
 */
#include "settings/page/settings.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/sidebar.hpp"
#include "gui/theme/widgets.hpp"
#include "instance.hpp"
#include "settings/lib/daemon_name.hpp"
#include "state.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"
#include "update/lib/update.hpp"
#include "update/page/updates_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <functional>

namespace trv {

namespace {

// ImGui adds its item spacing after the dummy as well, so the visible gap is larger than `height`.
void space(float height)
{
    ImGui::Dummy(ImVec2(0, height));
}

void section_separator(const ThemePalette& palette)
{
    space(8);
    space(4);
    card_rule(palette);
    space(4);
}

// A settings row: the title (and hint) in a column of the card's inner width less 170, at least 160, then
// the control. A control wider than the 150 that leaves (`control_width`) takes the room it needs from the
// title column.
void settings_row(const char* title, const char* hint, const ThemePalette& palette, const std::function<void()>& control,
    float control_width = 0)
{
    float inner = card_inner_right() - ImGui::GetCursorPosX();
    // The 20 is the gap between title and control. With `inner` 600 and no control width, left is
    // 600 - 170 = 430; a control of 200 asks for 220 and gives 380. In a card of 300 the result
    // would be 130, so the minimum of 160 applies and the control gets what remains.
    float left = std::max(160.0f, inner - std::max(170.0f, control_width + 20));
    // The group makes title and hint one item, so the SameLine below places the control beside the
    // top of both and not beside the hint.
    ImGui::BeginGroup();
    // The wrap position is counted from the window's left side, not from the cursor, so the
    // cursor's own offset is added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + left);
    wrapped_text(title, FontFamily::Proportional, 14, palette.text_strong);
    if (hint)
        wrapped_text(hint, FontFamily::Proportional, 12, palette.text_muted);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    // A fixed offset, not the end of the title, lines the controls up in one column across rows
    // with the same `left`.
    ImGui::SameLine(left + 20);
    // A control may draw several items. The group makes them one, and a second line of it would
    // start under the first instead of at the card's edge.
    ImGui::BeginGroup();
    control();
    ImGui::EndGroup();
}

void draw_name_row(GuiApp& app, const DaemonConfig& config, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "имя в сети", "network name"), palette.text_faint));
    // The field gets the same byte limit that daemon_name_from applies on saving.
    stored_text_field("##network_name", app.pages.settings.name, config.name, k_max_daemon_name_bytes, false, 320);
    ImGui::SameLine();
    StyledText save = small_text(tr(app.lang, "сохранить", "save"), palette.text_muted);
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(save.colour));
    ImGui::PushFont(font(save.family, save.size));
    // The click is remembered, so font and colour are popped whether or not the button was
    // pressed, before the save runs.
    bool clicked = ImGui::Button(save.text.c_str());
    ImGui::PopFont();
    ImGui::PopStyleColor();
    if (clicked)
        save_network_name(app);
}

void draw_look_rows(GuiApp& app, const ThemePalette& palette)
{
    // Each language is labelled in its own words and not through tr(), so its speakers can find it
    // whatever language is active.
    constexpr std::pair<const char*, Language> k_languages[] = {
        { "Русский", Language::Russian }, { "English", Language::English }, { "Українська", Language::Ukrainian } };
    // Three buttons have two gaps between them, and SameLine uses this same spacing. The sum must
    // match what the row draws, or settings_row reserves the wrong width.
    float languages_width = ImGui::GetStyle().ItemSpacing.x * (std::size(k_languages) - 1);
    for (const auto& [label, language] : k_languages)
        languages_width += choice_button_width(label);
    settings_row(
        tr(app.lang, "язык", "language"), nullptr, palette,
        [&] {
            // A button counts as chosen by comparing with the app's language, so no separate
            // selection has to be kept in step.
            for (size_t i = 0; i < std::size(k_languages); ++i) {
                if (i > 0)
                    ImGui::SameLine();
                if (choice_button(k_languages[i].first, app.lang == k_languages[i].second))
                    set_language(app, k_languages[i].second);
            }
        },
        languages_width);
    settings_row(tr(app.lang, "тема", "theme"), nullptr, palette, [&] {
        if (choice_button(tr(app.lang, "тёмная", "dark"), app.dark))
            set_dark_theme(app, true);
        ImGui::SameLine();
        if (choice_button(tr(app.lang, "светлая", "light"), !app.dark))
            set_dark_theme(app, false);
    });
}

void draw_start_rows(GuiApp& app, const DaemonConfig& config, const ThemePalette& palette)
{
    settings_row(tr(app.lang, "запускать viiper автоматически", "start viiper automatically"), nullptr, palette, [&] {
        // `on` is a copy for this frame. The lambda captures it by value after the switch has
        // changed it, so it carries the new state and not the one from the snapshot.
        bool on = config.viiper.auto_start;
        if (toggle_switch("##viiper_auto_start", on, palette).changed)
            save_config_change(app, [on](DaemonConfig& changed) { changed.viiper.auto_start = on; });
    });
    settings_row(tr(app.lang, "запускать с системой", "start with the system"),
        tr(app.lang,
            "служба systemd --user, запись автозапуска рабочего стола и строка в конфиге niri/hyprland; при входе демон стартует без окна",
            "a systemd --user service, an autostart entry and a line in the niri/hyprland config; at login the daemon starts without a window"),
        palette, [&] {
            bool on = config.autostart;
            // Autostart has an action of its own, while the switches around it only write one
            // configuration key.
            if (toggle_switch("##autostart", on, palette).changed)
                set_autostart(app, on);
        });
    settings_row(tr(app.lang, "иконка в трее", "tray icon"),
        tr(app.lang, "применяется после перезапуска демона", "applies after the daemon restarts"), palette, [&] {
            bool on = config.tray;
            // Only the stored key changes here, which is why the hint speaks of a restart.
            if (toggle_switch("##tray", on, palette).changed)
                save_config_change(app, [on](DaemonConfig& changed) { changed.tray = on; });
        });
    settings_row(tr(app.lang, "работать в фоне", "keep running in the background"),
        tr(app.lang, "окно закрывается: демон, API и дека работают; открыть снова — иконка в трее или --show",
            "closing the window keeps the daemon, the API and the Deck running; the tray or --show reopens it"),
        palette, [&] {
            if (outline_button(tr(app.lang, "остановить демон", "stop the daemon"), palette.text, palette.border_strong).clicked)
                stop_daemon_from_gui(app);
        });
}

void draw_folder_rows(GuiApp& app, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "папка конфига", "config folder"), palette.text_faint));
    ImGui::SameLine();
    code_label(config_dir().string(), palette.text_muted);
    // open_url is given a plain file path here and for the log, not a web address.
    if (outline_button(tr(app.lang, "открыть папку", "open folder"), palette.text, palette.border_strong).clicked)
        (void)open_url(config_dir().string());
    ImGui::SameLine();
    if (outline_button(tr(app.lang, "открыть журнал", "open log"), palette.text, palette.border_strong).clicked)
        (void)open_url((data_dir() / "daemon.log").string());
    ImGui::SameLine();
    if (outline_button(tr(app.lang, "перезапустить viiper", "restart viiper"), palette.text, palette.border_strong).clicked)
        start_viiper_async(app, true);
}

void draw_about_card(GuiApp& app, const ThemePalette& palette)
{
    wrapped_text(tr(app.lang, "о программе", "about"), FontFamily::Proportional, 15, palette.text_strong);
    text_label(fill_braces("{} v{}", { k_program_name, k_version }), palette.text_muted);
    if (outline_button(tr(app.lang, "страница проекта", "project page"), palette.text, palette.border_strong).clicked)
        (void)open_url(project_page_url());
}

}  // namespace

void save_network_name(GuiApp& app)
{
    std::string name = daemon_name_from(app.pages.settings.name.text);
    // A blank field ends the action without a toast, and the stored name stays.
    if (name.empty())
        return;
    // Only a successful save marks the field as saved and shows the toast. The name stored is the
    // cleaned one, so "  desk " typed in the field is saved as "desk".
    if (save_config_change(app, [&name](DaemonConfig& config) { config.name = name; })) {
        app.pages.settings.name.saved();
        set_toast(app, tr(app.lang, "имя сохранено", "name saved"), true);
    }
}

void stop_daemon_from_gui(GuiApp& app)
{
    (void)send_command_marker("quit");
    // Nothing here waits for the daemon to end: the window keeps drawing until the marker is acted
    // on, and the toast covers that time.
    set_toast(app, tr(app.lang, "демон останавливается", "the daemon is stopping"), true);
}

void draw_settings_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    // One snapshot serves the whole frame, so the rows agree with each other even if a request
    // thread changes the configuration meanwhile.
    const DaemonConfig config = config_snapshot(*app.state->config);
    card_frame(palette, [&] {
        wrapped_text(tr(app.lang, "компьютер", "computer"), FontFamily::Proportional, 15, palette.text_strong);
        space(4);
        draw_name_row(app, config, palette);
        section_separator(palette);
        draw_look_rows(app, palette);
        draw_start_rows(app, config, palette);
        section_separator(palette);
        draw_folder_rows(app, palette);
    });
    space(10);
    card_frame(palette, [&] { draw_updates_card(app, palette); });
    space(10);
    card_frame(palette, [&] { draw_about_card(app, palette); });
}

}  // namespace trv
