#include "state.hpp"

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
#include "pads/udp_input.hpp"
#include "spectrum/spectrum.hpp"
#include "viiper/server_process.hpp"
#include "viiper/viiper.hpp"
#include "server/http_server.hpp"
#include "trv/threads.hpp"
#include "trv/discovery.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/version.hpp"

namespace trv {

std::shared_ptr<SharedState> build_state(DaemonConfig config, std::shared_ptr<EventLog> log)
{
    auto state = std::make_shared<SharedState>();
    state->log = log;
    state->notifications = load_notification_store(data_dir() / "notifications.json", log, config.notifications.enabled);
    state->media = std::make_shared<MediaPart>();
    state->deck = std::make_shared<DeckViewState>();
    state->deck_sound = std::make_shared<DeckSoundPlayer>();
    state->audio = std::make_shared<AudioPart>();
    state->bluetooth = std::make_shared<BluetoothPart>();
    state->spectrum = std::make_shared<SpectrumState>();
    state->viiper = std::make_shared<ViiperManager>(log);
    state->monitor = make_monitor_part(log);
    state->ha = make_ha_part(config.ha);
    state->install = std::make_shared<InstallPart>();
    state->quit = std::make_shared<std::atomic<bool>>(false);
    state->config = std::make_shared<SharedConfig>();
    state->config->value = std::move(config);
    state->started = std::chrono::steady_clock::now();
    state->pair_attempts = std::make_shared<PairAttempts>();
    return state;
}

std::shared_ptr<SharedState> load_state()
{
    DaemonConfig config = load_config();
    // The log never makes its folder; the daemon makes it once here so "daemon.log" exists from the start.
    ensure_private_dir(data_dir());
    auto log = std::make_shared<EventLog>();
    log->log("info", "Torvaline daemon " + std::string(k_version) + " запускается на " + host_name());
    auto state = build_state(std::move(config), log);

    auto snapshot = config_snapshot(*state->config);
    // Each probe is answered from the configuration as it is then (a rename, the end of the wizard).
    auto discovery = [config = state->config] {
        std::lock_guard lock(config->mutex);
        const DaemonConfig& now = config->value;
        return DiscoveryInfo { .name = now.name, .daemon_id = now.daemon_id, .api_port = now.api_port,
            .setup_done = now.setup_done, .allow_public = now.allow_public };
    };
    spawn_detached("trv-discovery", ThreadRequired::Yes,
        [discovery, quit = state->quit, log] { discovery_thread(k_discovery_port, discovery, quit, log); });
    spawn_detached("trv-deck-audio", ThreadRequired::No,
        [player = state->deck_sound, quit = state->quit] { stream_watchdog(player, quit); });
    spawn_detached("trv-ha", ThreadRequired::No, [quit = state->quit, ha = state->ha, log] { ha_refresh_thread(quit, ha, log); });
    if (snapshot.notifications.own_service)
        spawn_detached("trv-notif-bus", ThreadRequired::No,
            [store = state->notifications, quit = state->quit] { notifications_server_thread(store, quit); });
    else
        start_notification_listener(state->notifications, state->quit);
    start_bluetooth_refresh(state->bluetooth, parse_language(snapshot.lang));
    start_pad_input(*state);
    start_viiper_services(*state);
    return state;
}

void shutdown_services(SharedState& state)
{
    state.quit->store(true);
    wake_http_listeners();
    kill_stream_child(state.deck_sound->player);
    monitor_stop(*state.monitor);
    stop_viiper(*state.viiper);
    // Streams moved into the null sink would stay silent once the daemon is gone.
    restore_audio_routing(*state.audio);
}

}  // namespace trv
