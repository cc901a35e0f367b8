// GuiApp: the window's application record, one per window run, owned by the UI thread (nothing else
// reads or writes it; jobs report through the job channel). Every page of the window reads and changes
// it. create_app builds it; the runner drops it when the window closes.
#pragma once

#include "addons/manifest_cache.hpp"
#include "apps/apps.hpp"
#include "bluetooth/bluetooth.hpp"
#include "gui/adapters.hpp"
#include "gui/jobs.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/addons_model.hpp"
#include "gui/pages/ha_model.hpp"
#include "gui/pages/page_states.hpp"
#include "gui/pages/updates_model.hpp"
#include "pads/status_record.hpp"
#include "gui/theme/secret_field.hpp"
#include "ha/ha.hpp"
#include "status/status.hpp"
#include "trv/components.hpp"
#include "trv/config.hpp"
#include "trv/ha.hpp"
#include "trv/i18n.hpp"
#include "trv/update.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
    std::optional<Toast> toast;
    bool closed_logged = false;
    bool log_follow = true;

    // Status snapshot and timers.
    DaemonStatus status;
    Instant status_refreshed_at;
    Instant auto_update_checked_at;

    // Home Assistant page.
    std::string ha_url;
    std::string ha_token;
    bool ha_token_visible = false;
    std::string ha_search;
    std::shared_ptr<const HaEntityList> ha_entities = std::make_shared<const HaEntityList>();
    HaListIndex ha_index;  // of `ha_entities`, rebuilt with each new list
    Instant ha_refreshed_at;  // the page's last copy of the shared data
    std::shared_ptr<std::atomic<bool>> ha_fetching = std::make_shared<std::atomic<bool>>(false);
    bool ha_fetch_started = false;  // copy again as soon as the running fetch has recorded
    std::vector<HaCategory> ha_categories;
    std::string ha_new_category;
    std::vector<HaPreset> ha_presets;
    std::string ha_preset_name;
    // An entity row's category choice: (entity id, target category id or none), applied after the card.
    std::optional<std::pair<std::string, std::optional<std::string>>> ha_pending_move;
    std::optional<std::pair<std::string, float>> ha_drag;  // the slider being dragged and its value
    std::shared_ptr<HaBrightnessSlots> ha_brightness = std::make_shared<HaBrightnessSlots>();

    // Security and settings pages.
    std::string new_password;
    std::string new_password_repeat;
    bool show_password = false;
    std::optional<std::string> rotated_token;
    std::string name_edit;

    // Addons page.
    std::string addon_path;
    std::string store_link;
    std::vector<CatalogEntry> store_catalog;
    std::string store_errors;
    bool store_refreshing = false;
    std::optional<Instant> stores_refreshed_at;
    std::optional<std::string> installing_store_entry;
    ManifestCache addon_manifests;
    Instant addon_manifests_for;  // the status renewal the cache was listed for
    bool addon_manifests_stale = true;
    std::optional<SettingEdit> addon_text_edit;  // a text setting being typed, saved when the field is left

    // Control page.
    AppList app_list;
    std::string app_search;
    bool app_list_loading = false;
    bool app_list_requested = false;

    // Bluetooth page.
    std::optional<BluetoothStatus> bluetooth;
    std::string bluetooth_message;
    bool bluetooth_refreshing = false;
    bool bluetooth_loaded = false;
    std::optional<Instant> bluetooth_refreshed_at;
    std::optional<std::string> bluetooth_confirm;
    std::optional<std::pair<std::string, std::string>> bluetooth_action;

    // Components page.
    std::vector<ComponentInfo> components;
    std::set<std::string> components_selected;
    SecretField install_password;
    uint64_t install_log_seen = 0;

    // Updates card of the settings page.
    std::string update_source;
    std::string update_error;
    std::optional<UpdateCheck> release_check;
    bool update_check_running = false;
    bool update_notified = false;
    bool update_downloading = false;
    bool update_installed = false;
    std::shared_ptr<std::atomic<uint64_t>> download_counter = std::make_shared<std::atomic<uint64_t>>(0);
    uint64_t download_size = 0;
    std::string download_path;
    std::optional<SpeedSample> download_sample;
    UpdateMeter download_meter;
    bool update_installing = false;  // a second "install" while one runs is ignored
};

// Replaces the toast (shown from now).
void set_toast(GuiApp& app, std::string message, bool success, Instant now = std::chrono::steady_clock::now());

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
