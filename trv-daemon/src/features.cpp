// The one unit that knows every feature: it includes their headers so that the shared state, the status
// and the start-up code need not.
#include "features.hpp"

#include "addons/manifest_cache.hpp"
#include "audio/audio.hpp"
#include "audio/capture.hpp"
#include "bluetooth/bluetooth.hpp"
#include "bluetooth/status_cache.hpp"
#include "deck/deck.hpp"
#include "deck/sound.hpp"
#include "ha/ha.hpp"
#include "ha/refresh.hpp"
#include "install/install.hpp"
#include "media/media.hpp"
#include "monitor/monitor.hpp"
#include "notifications/bus.hpp"
#include "notifications/monitor.hpp"
#include "notifications/notifications.hpp"
#include "pads/pads.hpp"
#include "pads/udp_input.hpp"
#include "spectrum/spectrum.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "pads/viiper_server_process.hpp"
#include "pads/viiper.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/threads.hpp"

namespace trv {

namespace {

// The pads row has no part of its own and reads this same manager, so this build step has to stay
// even if VIIPER's own status were dropped. Stop dereferences state.viiper without a null check,
// so it must not run before build.
constexpr FeatureDescriptor k_viiper {
    .name = "viiper",
    .build = [](SharedState& state, const DaemonConfig&) { state.viiper = std::make_shared<ViiperManager>(state.log); },
    .start = [](SharedState& state, const DaemonConfig&) { start_viiper_services(state); },
    .stop = [](SharedState& state) { stop_viiper(*state.viiper); },
    .take_status = [](SharedState& state, const DaemonConfig& config, DaemonStatus& status) {
        // This reads what the manager keeps, so just after a change it can still show the old
        // state; the window's VIIPER jobs wait for the probe for that reason.
        status.viiper = kept_viiper_status(*state.viiper, config);
    },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        // The key must come directly before its value. The pair is one member, so the caller must
        // already have the status object open.
        writer.key("viiper");
        write_json(writer, status.viiper);
    },
};

// There is no start step because no screen comes up with the daemon through this row. The stop
// step is for a screen begun later, for example by start_screen.
constexpr FeatureDescriptor k_monitor {
    .name = "monitor",
    .build = [](SharedState& state, const DaemonConfig&) { state.monitor = make_monitor_part(state.log); },
    .stop = [](SharedState& state) { monitor_stop(*state.monitor); },
    .take_status = [](SharedState& state, const DaemonConfig&, DaemonStatus& status) { status.monitor = monitor_status(*state.monitor); },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        writer.key("monitor");
        write_json(writer, status.monitor);
    },
};

// One of two sources feeds the store, chosen when the start step runs. There is no stop step; both
// sources are handed state.stop instead.
constexpr FeatureDescriptor k_notifications {
    .name = "notifications",
    .build = [](SharedState& state, const DaemonConfig& config) {
        // The enabled setting is handed over while loading, so the store has it before either
        // source can deliver anything.
        state.notifications = load_notification_store(data_dir() / "notifications.json", state.log, config.notifications.enabled);
    },
    .start = [](SharedState& state, const DaemonConfig& config) {
        // The setting is read once here, so changing own_service later does not swap the source
        // until start runs again. The bus thread captures copies of the store and stop handles,
        // not a reference to the shared state.
        if (config.notifications.own_service)
            spawn_detached("trv-notif-bus", ThreadRequired::No,
                [store = state.notifications, stop = state.stop] { notifications_server_thread(store, stop); });
        else
            start_notification_listener(state.notifications, state.stop);
    },
    .take_status = [](SharedState& state, const DaemonConfig&, DaemonStatus& status) {
        // The snapshot receives a view made for it, so the write step works from the status record
        // alone and does not go back to the store.
        status.notifications = notifications_view(*state.notifications);
    },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        writer.key("notifications");
        write_json(writer, status.notifications);
    },
};

// Two kinds of thread end in different ways: the refresh thread is detached and gets the stop
// handle, while the dashboard workers are joined in the stop step. Those workers are not reached
// through the shared state, hence the unused parameter.
constexpr FeatureDescriptor k_ha {
    .name = "ha",
    .build = [](SharedState& state, const DaemonConfig& config) { state.ha = make_ha_part(config.ha); },
    .start = [](SharedState& state, const DaemonConfig&) {
        // The captures are copies because the thread outlives this call; capturing the state
        // reference would tie it to the caller's object.
        spawn_detached("trv-ha", ThreadRequired::No, [stop = state.stop, ha = state.ha, log = state.log] { ha_refresh_thread(stop, ha, log); });
    },
    .stop = [](SharedState&) { join_ha_dashboard_workers(); },
    .take_status = [](SharedState& state, const DaemonConfig&, DaemonStatus& status) { status.ha = ha_status(*state.ha); },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        writer.key("ha");
        write_json(writer, status.ha);
    },
};

// The pads live in the VIIPER part; this row adds their input thread and their list.
constexpr FeatureDescriptor k_pads {
    .name = "pads",
    .start = [](SharedState& state, const DaemonConfig&) { start_pad_input(state); },
    .take_status = [](SharedState& state, const DaemonConfig&, DaemonStatus& status) { status.pads = list_pads(*state.viiper); },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        // The window's status bar takes its pad count from this same list.
        writer.key("pads");
        write_json_list(writer, status.pads);
    },
};

// Start hands over the owning pointer, so the removal can keep the part alive after the step
// returns. Stop only borrows the part for the length of the call.
constexpr FeatureDescriptor k_audio {
    .name = "audio",
    .build = [](SharedState& state, const DaemonConfig&) { state.audio = std::make_shared<AudioPart>(); },
    .start = [](SharedState& state, const DaemonConfig&) { start_leftover_sink_removal(state.audio, state.log); },
    // Streams moved into the null sink would stay silent once the daemon is gone.
    .stop = [](SharedState& state) { restore_audio_routing(*state.audio); },
    .take_status = [](SharedState& state, const DaemonConfig&, DaemonStatus& status) { status.audio = audio_tools(*state.audio); },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        writer.key("audio");
        write_json(writer, status.audio);
    },
};

// There is no part to build: the add-on list is asked for anew at each status, and the enabled
// setting comes from the configuration passed to the step.
constexpr FeatureDescriptor k_addons {
    .name = "addons",
    .take_status = [](SharedState&, const DaemonConfig& config, DaemonStatus& status) {
        // Entries are appended, so the status record must arrive with an empty list. Running the
        // step twice on one record with 3 add-ons would leave 6 entries.
        for (const auto& addon : list_addons())
            status.addons.push_back(summarize_addon(addon->manifest, config.addons.enabled));
    },
    .write_status = [](JsonWriter& writer, const DaemonStatus& status) {
        writer.key("addons");
        write_json_list(writer, status.addons);
    },
};

// The deck adds nothing to the status. Its watchdog thread and its stop step work on the same
// sound player, the thread through a shared handle.
constexpr FeatureDescriptor k_deck {
    .name = "deck",
    .build = [](SharedState& state, const DaemonConfig&) {
        // Both objects are needed before any later step: start copies the player's handle and stop
        // dereferences it.
        state.deck = std::make_shared<DeckViewState>();
        state.deck_sound = std::make_shared<DeckSoundPlayer>();
    },
    .start = [](SharedState& state, const DaemonConfig&) {
        spawn_detached("trv-deck-audio", ThreadRequired::No,
            [player = state.deck_sound, stop = state.stop] { stream_watchdog(player, stop); });
    },
    .stop = [](SharedState& state) { kill_stream_child(state.deck_sound->player); },
};

// The language is parsed once at start, so a later switch in the window does not change the value
// handed over here.
constexpr FeatureDescriptor k_bluetooth {
    .name = "bluetooth",
    .build = [](SharedState& state, const DaemonConfig&) { state.bluetooth = std::make_shared<BluetoothPart>(); },
    .start = [](SharedState& state, const DaemonConfig& config) { start_bluetooth_refresh(state.bluetooth, parse_language(config.lang)); },
};

// Nothing in this row starts media work, so the stop step may meet a part that was built but never
// used.
constexpr FeatureDescriptor k_media {
    .name = "media",
    .build = [](SharedState& state, const DaemonConfig&) { state.media = std::make_shared<MediaPart>(); },
    .stop = [](SharedState& state) { stop_media(*state.media); },
};

// This row has only a build step. Code that walks the table must test each step for null before
// calling it.
constexpr FeatureDescriptor k_spectrum {
    .name = "spectrum",
    .build = [](SharedState& state, const DaemonConfig&) { state.spectrum = std::make_shared<SpectrumState>(); },
};

constexpr FeatureDescriptor k_install {
    .name = "install",
    .build = [](SharedState& state, const DaemonConfig&) { state.install = std::make_shared<InstallPart>(); },
};

// Taking one status at start sets off every kept probe behind it, so the first reader finds their values.
constexpr FeatureDescriptor k_status_probes {
    .name = "status",
    .start = [](SharedState& state, const DaemonConfig&) { (void)status_snapshot(state); },
};

// The status members come in this order; features that add none follow.
constexpr FeatureDescriptor k_features[] = {
    k_viiper,
    k_monitor,
    k_notifications,
    k_ha,
    k_pads,
    k_audio,
    k_addons,
    k_deck,
    k_bluetooth,
    k_media,
    k_spectrum,
    k_install,
    k_status_probes,
};

}  // namespace

// The array has static storage, so the span stays valid for the whole run and callers may keep it.
// Because the status row is last, its first snapshot is taken after the start steps of the rows
// above it.
std::span<const FeatureDescriptor> feature_registry() { return k_features; }

}  // namespace trv
