// GuiApp: the window's application record, one per window run, owned by the UI thread (nothing else
// reads or writes it; jobs report through the job channel). Every page of the window reads and changes
// it. create_app builds it; the runner drops it when the window closes.
#pragma once

#include "gui/adapters.hpp"
#include "gui/jobs.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/page_states.hpp"
#include "gui/theme/secret_field.hpp"
#include "status/status.hpp"
#include "trv/config.hpp"
#include "trv/sink_inputs.hpp"
#include "trv/i18n.hpp"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trv {

class WindowContext;
struct SharedState;
struct WindowControl;

using Instant = std::chrono::steady_clock::time_point;

struct Toast {
    std::string message;
    Instant shown_at;
    bool success = true;
};

// A texture of the UI context (an OpenGL texture name); released with the GL context of the run.
struct PreviewTexture {
    uint32_t id = 0;
    int width = 0;
    int height = 0;
};

struct GuiApp {
    std::shared_ptr<SharedState> state;
    std::shared_ptr<WindowControl> window;
    std::unique_ptr<JobReceiver> job_rx = std::make_unique<JobReceiver>();
    JobSender job_tx = job_rx->sender();

    // Each page's own state.
    PageStates pages;

    // Look, navigation and messages.
    Page page = Page::Overview;
    Language lang = Language::Russian;
    bool dark = true;
    bool applied_dark = true;
    std::optional<Toast> toast;
    bool closed_logged = false;

    // Status snapshot and timers.
    DaemonStatus status;
    Instant status_refreshed_at;

    // Previews of the extra screen and of the deck.
    std::optional<PreviewTexture> screen_texture;
    uint64_t screen_frames_seen = 0;
    std::optional<PreviewTexture> deck_texture;
    uint64_t deck_frame_seen = 0;
    bool deck_watch = false;
    bool deck_fullscreen = false;

    // First-run wizard.
    uint64_t wizard_step = 0;
    std::string wizard_name;
    std::string wizard_password;
    std::string wizard_password_repeat;
    bool wizard_password_visible = false;
    std::string wizard_viiper_password;
    bool wizard_viiper_password_visible = false;
    bool wizard_start_screen = false;
    MonitorMode wizard_screen_mode = MonitorMode::Extend;
    uint64_t wizard_resolution = 0;  // index of the size preset

    // Gamepads page.
    std::string new_pad_name;
    PadKind new_pad_kind = PadKind::Xbox360;
    std::optional<CreatedPad> created_pad;
    bool created_pad_secret_visible = false;
    std::string viiper_password;
    bool viiper_password_visible = false;
    std::string viiper_source;

    // Extra screen page.
    std::string screen_output;
    SecretField screen_sudo_password;  // sent with every start and to the vkms preparation
    uint64_t screen_step = 0;
    uint64_t screen_preset = 0;  // the size preset shown selected
    uint32_t screen_width = 1280;
    uint32_t screen_height = 800;
    uint32_t screen_fps = 15;
    MonitorMode screen_mode = MonitorMode::Extend;
    MonitorBackend screen_backend = MonitorBackend::Auto;
    MonitorPosition screen_position = MonitorPosition::Auto;
    uint8_t screen_quality = 75;
    bool screen_settings_loaded = false;
    bool screen_show_hint = false;

    // Audio page.
    std::string audio_source = "system";
    std::vector<SinkInput> audio_apps;
    Instant audio_apps_refreshed_at;
    std::set<std::string> audio_picked;

    // Notifications page.
    bool notifications_enabled = true;
};

// Replaces the toast (shown from now).
void set_toast(GuiApp& app, std::string message, bool success, Instant now = std::chrono::steady_clock::now());

// Fills each "{}" of `text` with the next value, by plain replacement (a value is never read as a template).
std::string fill_braces(std::string_view text, std::initializer_list<std::string_view> values);

// The first page of a window run from TRV_PAGE's value (none when unset).
Page page_from_env(const char* value);

// Builds the record for one window run: copies the configuration, takes the status snapshot, detects the
// components, chooses the first page and stores `now` in the timers. Toolkit set-up (fonts, theme, the
// context handle) is the runner's; this part needs no UI context, so tests build records directly.
std::unique_ptr<GuiApp> build_gui_app(
    std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> window, Instant now = std::chrono::steady_clock::now());

// The one-shot creator of a window run, inside the run's ImGui context: installs the fonts, builds the
// record, installs the theme, then stores `context` in the control record and marks the window open.
std::unique_ptr<GuiApp> create_app(
    std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> window, std::shared_ptr<WindowContext> context);

}  // namespace trv
