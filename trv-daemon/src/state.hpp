// SharedState: the one record through which every thread reaches the daemon's live data. It is built
// once by load_state after the single-instance lock is taken and held by reference counting. Each part
// is reference-counted on its own and guarded by its own mutex or atomic, so a thread can be given just
// the parts it uses; code locks one part at a time (the Home Assistant part before the configuration).
#pragma once

#include "trv/config.hpp"
#include "trv/event_log.hpp"
#include "trv/repeat_filter.hpp"

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace trv {

// Each part is defined in its feature's folder; only the files that use a part include its header.
struct AudioPart;
struct BluetoothPart;
struct DeckSoundPlayer;
struct DeckViewState;
struct HaPart;
struct InstallPart;
struct MediaPart;
struct MonitorPart;
struct NotificationStore;
struct SpectrumState;
struct ViiperManager;
class StopSignal;

// Wrong pairing passwords of one peer in its current 600 s window.
struct PairAttempt {
    uint32_t failures = 0;
    std::chrono::steady_clock::time_point window_start;
};

struct PairAttempts {
    std::mutex mutex;
    std::map<std::string, PairAttempt> by_peer;  // keyed by the peer address text (loopback as one)
    PairAttempt all;  // the wrong passwords of every peer together, in a window of its own
    std::map<std::string, uint32_t> all_sources;  // the wrong passwords of `all` by peer key
    // Wall-clock milliseconds at which `all` used up its budget and when its window ends; 0 while open.
    uint64_t paused_since_ms = 0;
    uint64_t paused_until_ms = 0;
    RepeatFilter failure_lines;  // "Неудачная попытка спаривания" lines: one per peer and minute, then the count
};

struct SharedState {
    std::chrono::steady_clock::time_point started;
    std::shared_ptr<SharedConfig> config;
    std::shared_ptr<EventLog> log;
    std::shared_ptr<NotificationStore> notifications;
    std::shared_ptr<MediaPart> media;
    std::shared_ptr<AudioPart> audio;
    std::shared_ptr<BluetoothPart> bluetooth;
    std::shared_ptr<SpectrumState> spectrum;
    std::shared_ptr<ViiperManager> viiper;
    std::shared_ptr<MonitorPart> monitor;
    std::shared_ptr<DeckViewState> deck;
    std::shared_ptr<DeckSoundPlayer> deck_sound;
    std::shared_ptr<HaPart> ha;
    std::shared_ptr<InstallPart> install;
    // The daemon's stop, asked for with stop->request(): service threads wait on it and end at once.
    std::shared_ptr<StopSignal> stop;
    // The same flag as `stop` holds, for code that only tests it.
    std::shared_ptr<std::atomic<bool>> quit;
    std::shared_ptr<PairAttempts> pair_attempts;
};

// Builds every part from a fresh load of "daemon.toml" and starts the service threads.
std::shared_ptr<SharedState> load_state();
// Builds the parts without starting any thread (tests and load_state itself).
std::shared_ptr<SharedState> build_state(DaemonConfig config, std::shared_ptr<EventLog> log);
// Sets the stop flag and stops what may run; harmless when nothing runs, so it may run twice.
void shutdown_services(SharedState& state);

}  // namespace trv
