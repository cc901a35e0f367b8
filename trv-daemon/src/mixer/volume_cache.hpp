// The default output's volume, mute state and name and the list of outputs, kept for the media status so
// that a status request starts no process. One thread ("trv-volume") reads them with the mixer tools
// whenever they may have changed: when "pactl subscribe" reports a sink or server event (restarted when
// it ends), or, while no such watcher runs, when a reader finds the reading over a second old. Any
// thread may read; a lock is held only to copy.
#pragma once

#include "trv/fd.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace trv {

struct MediaStatus;

class VolumeCache {
public:
    VolumeCache() = default;
    ~VolumeCache() { stop(); }
    VolumeCache(const VolumeCache&) = delete;
    VolumeCache& operator=(const VolumeCache&) = delete;

    // Copies the newest reading into the status's volume, muted, sink and sinks. The first call starts the
    // thread; until its first reading is stored, callers wait for it, but never past the tools' read
    // deadline counted from that first call.
    void fill(MediaStatus& status);
    // After the daemon changed the output: returns once a reading taken after this call is stored (at
    // once while nothing has been read yet, as the first reading comes after the change anyway).
    void refresh_after_change();
    // Ends the thread and the watcher; later calls copy what was read last.
    void stop();

private:
    struct Fields {
        uint8_t volume = 0;
        bool muted = false;
        std::string sink;
        std::vector<std::string> sinks;
    };

    bool start();
    void wake();
    void run();
    void refresh_wanted();
    // Asks for one more reading unless one is already due.
    void want_reading();

    std::mutex m_mutex;
    std::condition_variable m_stored;
    bool m_started = false;
    bool m_stopping = false;
    bool m_watching = false;  // a watcher runs, so the reading stays current without expiring
    uint64_t m_wanted = 0;  // readings asked for; one reading serves every request made before it began
    uint64_t m_done = 0;  // the count of requests served by the newest stored reading
    std::chrono::steady_clock::time_point m_first_asked;
    std::chrono::steady_clock::time_point m_read_at;
    Fields m_fields;
    Fd m_wake;  // an eventfd the thread waits on beside the watcher's output
    std::thread m_thread;
};

}  // namespace trv
