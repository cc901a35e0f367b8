// The notification store: received desktop notifications (at most 120 after an add, newest last), saved to
// "notifications.json" after every change, and the receiver's state. Receivers, request threads, the
// window and the status snapshot share it; the store lock is held across each change and its file write.
#pragma once

#include "trv/event_log.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"
#include "trv/wake.hpp"
#include "notifications/status_record.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trv {

class NotificationBus;

constexpr size_t k_notification_limit = 120;
constexpr size_t k_notification_recent = 30;
// Each stored text is cut to this many bytes (at a character boundary): one bus message may carry far
// more, and every change rewrites the file and every /log reply sends every record.
constexpr size_t k_notification_text_limit = 64 * 1024;

// Which receiver feeds the store and how it fares.
struct NotificationReceiver {
    std::string backend;
    std::string error;
    bool listening = false;
};

struct NotificationStore {
    std::filesystem::path path;
    std::shared_ptr<EventLog> log;

    std::mutex mutex;  // the store lock: guards every member from here to `enabled`
    std::deque<Notification> items;  // oldest at the front
    NotificationReceiver status;
    std::unordered_map<uint64_t, std::vector<std::string>> actions_by_id;
    std::unordered_map<uint64_t, std::string> sender_by_id;
    uint64_t next_id = 1;
    bool enabled = true;

    // The own server's connection while it serves; never locked together with the store lock.
    std::mutex bus_mutex;
    std::shared_ptr<NotificationBus> bus;

    // True while the daemon's own notification server holds the well-known name; read without a lock.
    std::atomic<bool> own_server_active { false };
    // True while the bus watcher's dbus-monitor runs (it keeps running while recording is off).
    std::atomic<bool> watcher_running { false };
    // Notified when recording is switched: a watcher that has not started waits on it.
    WakeEvent recording_switched;
};

// Reads the store's file: a JSON array of records (objects, or arrays of the nine values in order).
// Every key but "image" is required; unknown keys are ignored; any fault rejects the whole text.
Result<std::vector<Notification>> read_notifications_json(std::string_view text);

// Builds the store from its file; a missing or unreadable file gives an empty store, and a file that does
// not parse is renamed aside ("notifications.broken.<ms>.json") with a "warn" line before the store starts empty.
std::shared_ptr<NotificationStore> load_notification_store(
    const std::filesystem::path& file, std::shared_ptr<EventLog> log, bool enabled);

// True when the record repeats the newest stored one (same app, summary and body) within 2000 ms; a record
// older than the newest counts as no gap. The caller holds the store lock.
bool repeats_newest(const NotificationStore& store, const Notification& record);
void notification_add(NotificationStore& store, Notification record);
void notification_remove(NotificationStore& store, uint64_t id);
void notifications_clear(NotificationStore& store);
// Switches recording. Off also clears the listening mark; on sets it again when a receiver still runs,
// because receivers set the mark only when they start and keep running while recording is off.
void set_notifications_recording(NotificationStore& store, bool on);
// Every stored record, newest first.
std::vector<Notification> notification_snapshot(NotificationStore& store);
NotificationsStatus notifications_view(NotificationStore& store);

// Writes the queue (oldest first) to the file, mode 0600 in a 0700 folder, through a synced side file and
// a rename. Failures are silent: the store in memory stays authoritative. The caller holds the store lock.
void save_notifications(const std::filesystem::path& path, const std::deque<Notification>& items);

}  // namespace trv
