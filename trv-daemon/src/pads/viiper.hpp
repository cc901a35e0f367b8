// The VIIPER part of the shared state: the virtual pads, the last failure worth showing and the server this
// daemon spawned, each behind its own mutex, plus the status and pad records. Request threads, UDP input,
// the autostart thread and the window share it. Starts and stops take turns on `lifecycle_mutex`, held
// across their probes, the spawn and the wait and never with another lock; the other locks are brief.
#pragma once

#include "trv/process.hpp"
#include "trv/config.hpp"
#include "trv/event_log.hpp"
#include "trv/i18n.hpp"
#include "trv/json_writer.hpp"
#include "trv/kept_value.hpp"
#include "pads/viiper_key_file.hpp"
#include "pads/viiper_status_record.hpp"

#include <array>
#include <functional>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// One virtual pad; defined with the pads themselves.
struct Pad;

// How the daemon's own VIIPER server ended: its exit code, or the signal that ended it.
struct ViiperExit {
    bool by_signal = false;
    int value = 0;
};

// What the status needs to learn from outside the daemon (the binary, the key files, /proc, the API
// port), taken by one probe with one VIIPER configuration.
struct ViiperProbeFacts {
    bool installed = false;
    std::string key_path;
    bool password_set = false;
    std::optional<std::string> version;  // the server answered the ping
    bool port_open = false;  // something accepts on the API address (asked only when the ping failed)
    bool root_viiper = false;  // a "viiper" process runs as root
    bool usbip_installed = false;
};

ViiperProbeFacts probe_viiper_facts(const ViiperCfg& config, const KeyFileSetup& keys);

// Shared by reference count: the thread that waits for the spawned server holds it weakly.
struct ViiperManager : std::enable_shared_from_this<ViiperManager> {
    explicit ViiperManager(std::shared_ptr<EventLog> log, KeyFileSetup keys = default_key_file_setup())
        : event_log(std::move(log))
        , key_setup(std::move(keys))
        , facts("trv-kept-viiper", [keys = key_setup](const ViiperCfg& config) { return probe_viiper_facts(config, keys); })
    {
    }

    std::shared_ptr<EventLog> event_log;
    std::mutex pads_mutex;
    std::map<std::string, std::shared_ptr<Pad>, std::less<>> pads;  // by pad id
    std::mutex error_mutex;
    std::string last_error;  // empty: nothing to show
    std::optional<ViiperExit> server_exit;  // under error_mutex: the own server died; shown until a start
    ChildSlot server;  // the VIIPER server this daemon spawned
    uint64_t server_run = 0;  // under server.mutex: servers spawned so far, naming the one in the slot
    std::atomic<bool> started { false };  // this daemon spawned the server and has not stopped it
    std::mutex lifecycle_mutex;  // one start or stop at a time
    const KeyFileSetup key_setup;
    // The probe behind the status, kept by its own thread: a hung VIIPER holds that thread, never a reader.
    KeptValue<ViiperCfg, ViiperProbeFacts> facts;
};

// A non-empty text is logged as a warning; the text, even empty, becomes last_error.
void set_viiper_error(ViiperManager& manager, const std::string& text);
void clear_viiper_error(ViiperManager& manager);
std::string last_viiper_error(ViiperManager& manager);
// The own server died: logged, and shown as the status error until a start succeeds or fails.
void set_viiper_exit(ViiperManager& manager, ViiperExit exit);
// "VIIPER завершился: код 1" / "VIIPER exited: signal 9".
std::string viiper_exit_text(Language lang, ViiperExit exit);

// Probes the server (within the client's usual limits, so it never hangs) and reports it.
ViiperStatus viiper_status(ViiperManager& manager, const DaemonConfig& config);
// The same from the last kept probe: waits on nothing outside the daemon.
ViiperStatus kept_viiper_status(ViiperManager& manager, const DaemonConfig& config);

}  // namespace trv
