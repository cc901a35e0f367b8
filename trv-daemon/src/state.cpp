/*
 * Builds the shared state, starts the service threads and asks them to stop. Features plug in
 * through optional build, start and stop hooks, walked in registry order. load_state runs every
 * build hook before the discovery thread and the start hooks, so a starting feature finds the
 * parts in place.
 */
#include "state.hpp"

#include "features.hpp"
#include "server/http_server.hpp"
#include "trv/threads.hpp"
#include "discovery/lib/discovery.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/version.hpp"
#include "trv/wake.hpp"

namespace trv {

std::shared_ptr<SharedState> build_state(DaemonConfig config, std::shared_ptr<EventLog> log)
{
    auto state = std::make_shared<SharedState>();
    state->log = log;
    state->stop = std::make_shared<StopSignal>();
    // Points at the flag inside the StopSignal but shares ownership of the whole signal, so the
    // flag lives as long as either pointer does.
    state->quit = std::shared_ptr<std::atomic<bool>>(state->stop, &state->stop->flag());
    // state->config is still null while these hooks run; they get the configuration as an
    // argument, which is why it is moved into place only afterwards.
    for (const auto& feature : feature_registry())
        if (feature.build)
            feature.build(*state, config);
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
    // The detached thread holds its own references to the configuration, the stop signal and the
    // log, so it does not depend on the SharedState staying alive.
    spawn_detached("trv-discovery", ThreadRequired::Yes,
        [discovery, stop = state->stop, log] { discovery_thread(k_discovery_port, discovery, stop, log); });
    for (const auto& feature : feature_registry())
        if (feature.start)
            feature.start(*state, snapshot);
    return state;
}

void shutdown_services(SharedState& state)
{
    // Set before the listeners are woken, so a woken one already finds the flag up.
    state.stop->request();
    wake_http_listeners();
    for (const auto& feature : feature_registry())
        if (feature.stop)
            feature.stop(state);
}

}  // namespace trv
