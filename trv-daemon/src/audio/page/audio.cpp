// The audio page: the two switches of the configuration's audio section, the stream card with its
// start and stop, and the choice of the source (the whole computer or picked applications).
#include "audio/page/audio_model.hpp"
#include "audio/sink_inputs.hpp"
#include "audio/window_calls.hpp"
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "state.hpp"
#include "status/status.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

// The window waits for pactl while it lists the applications: a hung sound server may not hold it longer.
constexpr std::chrono::milliseconds k_list_wait { 3000 };

// Draws the text on the left and the switch on the right. `flipped` runs only in the frame where
// the switch changes, and the row keeps no state: the next frame shows whatever value the caller
// passes.
void switch_row(const char* id, std::string_view title, std::string_view description, bool value,
    const ThemePalette& palette, const std::function<void(bool)>& flipped)
{
    // With 600 px available the text wraps at 430 and the switch starts at 450; the 160 floor
    // keeps the text readable in a narrow window.
    float left = std::max(160.0f, ImGui::GetContentRegionAvail().x - 170);
    // Grouping makes the two texts one item, so SameLine places the switch beside the whole block
    // rather than beside the description alone.
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + left);
    wrapped_text(title, FontFamily::Proportional, 14, palette.text_strong);
    wrapped_text(description, FontFamily::Proportional, 12, palette.text_muted);
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::SameLine(left + 20);
    bool on = value;
    if (toggle_switch(id, on, palette).changed)
        flipped(on);
}

// Switching on only saves the setting and starts no stream; switching off saves it and then stops
// whatever runs.
void set_audio_enabled(GuiApp& app, bool on)
{
    save_config_change(app, [on](DaemonConfig& config) { config.audio.enabled = on; });
    if (on)
        return;
    // Turning sound off ends a running stream and puts moved applications back at once.
    stop_audio_from_window(app.state);
    // The snapshot is renewed after the stop, so app.status reflects it without waiting for
    // another update.
    app.status = status_snapshot(*app.state);
}

// `audio` is a snapshot taken for this frame. The callbacks edit the stored configuration instead,
// so a flipped switch gets its new value from the next frame's snapshot.
void draw_settings_card(GuiApp& app, const AudioCfg& audio, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        switch_row("##audio_enabled", tr(app.lang, "разрешить звук", "allow audio"),
            tr(app.lang, "без этого демон не отдаёт ни одного сэмпла", "without this the daemon never sends a sample"), audio.enabled,
            palette, [&](bool on) { set_audio_enabled(app, on); });
        switch_row("##audio_remote", tr(app.lang, "запуск с деки", "start from the deck"),
            tr(app.lang, "если выключено, звук запускается только из этого окна", "when off, only this window can start the stream"),
            audio.allow_remote, palette,
            [&](bool on) { save_config_change(app, [on](DaemonConfig& config) { config.audio.allow_remote = on; }); });
        text_label(tr(app.lang,
                       "нужны pipewire или pulseaudio и pactl; при выборе приложений создаётся временный выход trv_audio, а при остановке звук возвращается на прежнее устройство.",
                       "pipewire or pulseaudio and pactl are required; picking applications creates a temporary trv_audio sink, and stopping moves the sound back."),
            palette.text_faint);
    });
}

// Builds the request from the page's source and picks plus the rate and channels configured at the
// moment of the click. A refused start shows its error as a toast and leaves app.status alone; a
// successful one renews it.
void start_audio(GuiApp& app)
{
    AudioCfg config = config_snapshot(*app.state->config).audio;
    auto started = start_audio_from_window(app.state, window_audio_start(app.pages.audio.source, app.pages.audio.picked, config));
    if (!started.ok()) {
        set_toast(app, started.error(), false);
        return;
    }
    set_toast(app, tr(app.lang, "звук идёт на деку", "audio is on the deck"), true);
    app.status = status_snapshot(*app.state);
}

// Status dot and text on the left, one button on the right that stops a running stream or starts
// one.
void draw_stream_row(GuiApp& app, const AudioStatus& audio, const ThemePalette& palette)
{
    status_dot(audio.running ? palette.ok : palette.text_faint, audio.running);
    ImGui::SameLine();
    wrapped_text(audio.running ? tr(app.lang, "идёт на деку", "streaming to the deck") : tr(app.lang, "выключено", "off"),
        FontFamily::Proportional, 17, palette.text_strong);
    std::string caption = caption_case(audio.running ? tr(app.lang, "остановить", "stop") : tr(app.lang, "запустить", "start"));
    // CalcTextSize measures with the current font, so size 13 is pushed just for the measurement;
    // another size would shift the button from its intended place.
    ImGui::PushFont(font(FontFamily::Proportional, 13));
    float width = ImGui::CalcTextSize(caption.c_str()).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::PopFont();
    // With a right edge at 600 and a button 90 wide, it starts at 600 - 90 - 48 = 462. The maximum
    // keeps that position from falling left of the cursor when the window is narrow.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width - 48));
    if (audio.running) {
        if (outline_button(caption, palette.text, palette.border_strong).clicked) {
            stop_audio_from_window(app.state);
            app.status = status_snapshot(*app.state);
        }
    } else if (primary_button(caption, palette.primary_bg, palette.primary_text).clicked) {
        start_audio(app);
    }
}

void draw_stream_card(GuiApp& app, const AudioStatus& audio, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_stream_row(app, audio, palette);
        // The hint about missing tools appears only while nothing runs, but an error is shown in
        // either state.
        if (audio.running)
            text_label(audio_stream_line(app.lang, audio), palette.text_muted);
        else if (!audio.available)
            text_label(tr(app.lang, "в системе нет pactl/parec — установите pipewire-pulse или pulseaudio-utils.",
                           "pactl/parec are missing — install pipewire-pulse or pulseaudio-utils."),
                palette.warn);
        if (!audio.error.empty())
            text_label(audio.error, palette.err);
    });
}

// Runs on the drawing thread, so the window stands still until the listing returns. An empty
// result is stamped as well, so a sound server that lists nothing is asked again after the
// interval and not on every frame.
void refresh_audio_apps(GuiApp& app, std::chrono::steady_clock::time_point now)
{
    app.pages.audio.apps = capped_audio_apps(playing_apps(k_list_wait));
    // `now` was read before the listing, so the time spent waiting counts towards the next
    // interval.
    app.pages.audio.apps_refreshed_at = now;
}

void draw_app_chips(GuiApp& app, const ThemePalette& palette)
{
    AudioPageState& page = app.pages.audio;
    auto now = std::chrono::steady_clock::now();
    // A page never refreshed holds the clock's zero, so its first look at the applications lists
    // them at once if the clock has passed 10 seconds.
    if (audio_apps_due(page.source, page.apps_refreshed_at, now))
        refresh_audio_apps(app, now);
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    if (page.apps.empty()) {
        text_label(tr(app.lang, "сейчас никто не играет звук.", "nothing is playing right now."), palette.text_muted);
        return;
    }
    for (size_t i = 0; i < page.apps.size(); ++i) {
        std::string label = audio_app_label(page.apps[i]);
        // The first chip always begins the line; later ones stay on it only if their text plus 24
        // px still fits.
        if (i > 0)
            same_line_if_fits(ImGui::CalcTextSize(label.c_str()).x + 24);
        // Labels needn't be unique, so the position in the list gives each chip its own ImGui id.
        ImGui::PushID(static_cast<int>(i));
        // Picks are kept by name, not position, so they survive a refresh that reorders the list.
        // An application that stops playing loses its chip but stays picked and is still sent with
        // the next start.
        if (choice_chip(label, page.picked.contains(page.apps[i].name), k_transparent, palette))
            toggle_audio_pick(page.picked, page.apps[i].name);
        ImGui::PopID();
    }
}

// Changing the source only updates the page state, which is read at the next start; a stream
// already running carries on with its old source. Picks are kept while "system" is chosen.
void draw_source_card(GuiApp& app, const ThemePalette& palette)
{
    std::string& source = app.pages.audio.source;
    card_frame(palette, [&] {
        draw_styled(small_text(tr(app.lang, "источник", "source"), palette.text_faint));
        if (choice_chip(tr(app.lang, "весь компьютер", "whole computer"), source == "system", palette.bg_inset, palette))
            source = "system";
        ImGui::SameLine();
        if (choice_chip(tr(app.lang, "приложения", "applications"), source == "apps", palette.bg_inset, palette))
            source = "apps";
        same_line_if_fits(100);
        // Works for either source and ignores the interval. The new time stamp keeps
        // draw_app_chips from listing a second time in the same frame.
        if (outline_button(tr(app.lang, "обновить", "refresh"), palette.text, palette.border_strong).clicked)
            refresh_audio_apps(app, std::chrono::steady_clock::now());
        // Tested after the chips, so a click on "applications" shows the list in the same frame.
        if (source == "apps")
            draw_app_chips(app, palette);
    });
}

}  // namespace

void draw_audio_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    // A copy, because the buttons and switches below replace app.status in mid-frame while the
    // cards are still being drawn.
    const AudioStatus audio = view.status.audio;
    const AudioCfg config = config_snapshot(*app.state->config).audio;
    draw_settings_card(app, config, palette);
    // ImGui adds ItemSpacing.y after the item, so it is subtracted here: with a spacing of 8, a
    // height of 2 makes a gap of 10.
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    draw_stream_card(app, audio, palette);
    ImGui::Dummy(ImVec2(0, 10 - ImGui::GetStyle().ItemSpacing.y));
    draw_source_card(app, palette);
}

}  // namespace trv
