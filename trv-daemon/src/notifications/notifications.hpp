// The notification store: received desktop notifications (at most 120 after an add, newest last), saved to
// "notifications.json" after every change, and the receiver's state. Receivers, request threads, the
// window and the status snapshot share it; the store lock is held across each change and its file write.
#pragma once

#include "trv/event_log.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"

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

constexpr size_t k_notification_limit = 120;
constexpr size_t k_notification_recent = 30;

struct Notification {
    uint64_t id = 0;  // 0 handed to notification_add: the store assigns one
    std::string app;
    std::string summary;
    std::string body;
    std::string icon;
    std::string image;  // base64 PNG, own server only
    uint8_t urgency = 0;  // 0 low, 1 normal, 2 critical
    uint64_t ts = 0;      // wall-clock milliseconds of reception
    bool has_actions = false;
};

struct NotificationsStatus {
    bool enabled = false;
    bool listening = false;
    uint32_t count = 0;
    uint32_t unread = 0;  // records of urgency 0: records have no read state
    std::string backend;
    std::string error;
    std::vector<Notification> recent;  // newest first
};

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

    // True while the daemon's own notification server holds the well-known name; read without a lock.
    std::atomic<bool> own_server_active { false };
};

// Reads the store's file: a JSON array of records (objects, or arrays of the nine values in order).
// Every key but "image" is required; unknown keys are ignored; any fault rejects the whole text.
Result<std::vector<Notification>> read_notifications_json(std::string_view text);

// Builds the store from its file; a missing, unreadable or invalid file gives an empty store and is left
// untouched until the next save.
std::shared_ptr<NotificationStore> load_notification_store(
    const std::filesystem::path& file, std::shared_ptr<EventLog> log, bool enabled);

void notification_add(NotificationStore& store, Notification record);
void notification_remove(NotificationStore& store, uint64_t id);
void notifications_clear(NotificationStore& store);
// Every stored record, newest first.
std::vector<Notification> notification_snapshot(NotificationStore& store);
NotificationsStatus notifications_view(NotificationStore& store);
// Stores the connection-check notification under the store's usual rules.
void send_test_notification(NotificationStore& store);

// Writes the queue (oldest first) to the file through a side file "notifications.json.tmp" and a rename.
// Failures are silent: the store in memory stays authoritative. The caller holds the store lock.
void save_notifications(const std::filesystem::path& path, const std::deque<Notification>& items);

void write_json(JsonWriter& writer, const Notification& record);
void write_json(JsonWriter& writer, const NotificationsStatus& status);

}  // namespace trv
