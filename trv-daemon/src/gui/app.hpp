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
    // The language and look the configuration held when the window last took them; a change made
    // elsewhere (through the API) shows from the frame that sees it.
    std::string stored_lang;
    bool stored_dark = true;
    std::optional<Toast> toast;
    bool closed_logged = false;

    // Status snapshot and timers.
    DaemonStatus status;
    Instant status_refreshed_at;
};

// Replaces the toast (shown from now).
void set_toast(GuiApp& app, std::string message, bool success, Instant now = std::chrono::steady_clock::now());

// Takes the stored language and look when they changed since the window last took them (called once
// a frame); the window's own choices are stored first, so this only brings in changes made elsewhere.
void follow_stored_look(GuiApp& app);

// Fills each "{}" of `text` with the next value, by plain replacement (a value is never read as a template).
std::string fill_braces(std::string_view text, std::initializer_list<std::string_view> values);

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
