/*
 * Keeps the notification history in memory and mirrors it to a JSON file. load_notification_store
 * fills the store once; after that, adding, removing and clearing lock the store's mutex, change
 * the deque and write the whole list out before unlocking, so the file follows the order of the
 * changes. Items are held oldest first, and the snapshot and status views copy them in reverse,
 * newest first. Helpers that take a store or its items without locking rely on the caller for
 * that.
 */
#include "notifications/notifications.hpp"

#include "trv/json_fields.hpp"
#include "trv/json_list.hpp"
#include "trv/json_reader.hpp"
#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace trv {

namespace {

constexpr std::string_view k_record_name = "struct Notification";
constexpr std::string_view k_positional_name = "struct Notification with 9 elements";
// The window is exclusive: a gap of exactly 2000 ms no longer counts as a repeat.
constexpr uint64_t k_repeat_window_ms = 2000;

// The record's keys in declaration order, which is also the order of the positional form; "image"
// alone may be missing from an object.
const JsonField<Notification> k_fields[] = {
    json_field("id", &Notification::id, FieldPresence::Required),
    json_field("app", &Notification::app, FieldPresence::Required),
    json_field("summary", &Notification::summary, FieldPresence::Required),
    json_field("body", &Notification::body, FieldPresence::Required),
    json_field("icon", &Notification::icon, FieldPresence::Required),
    json_field("image", &Notification::image),
    json_field("urgency", &Notification::urgency, FieldPresence::Required),
    json_field("ts", &Notification::ts, FieldPresence::Required),
    json_field("has_actions", &Notification::has_actions, FieldPresence::Required),
};

Result<Notification> read_notification(const nlohmann::json& value)
{
    Notification record;
    if (value.is_array()) {
        // The positional form needs all nine values, "image" included, because a value is known
        // only by its place.
        if (value.size() != std::size(k_fields))
            return make_error("invalid length " + std::to_string(value.size()) + ", expected " + std::string(k_positional_name));
        TRY_VOID(read_json_elements<Notification>(value, k_fields, record));
        return record;
    }
    if (!value.is_object())
        return make_error(json_invalid_type(value, k_record_name));
    TRY_VOID(read_json_members<Notification>(value, k_fields, record));
    return record;
}

// The caller holds store.mutex; the result is a copy that can be used after unlocking.
NotificationsStatus view_locked(const NotificationStore& store)
{
    NotificationsStatus view;
    view.enabled = store.enabled;
    view.listening = store.status.listening;
    view.backend = store.status.backend;
    view.error = store.status.error;
    view.count = static_cast<uint32_t>(store.items.size());
    view.unread = static_cast<uint32_t>(
        std::count_if(store.items.begin(), store.items.end(), [](const Notification& n) { return n.urgency == 0; }));
    // Limits the copy to what exists, so the iterator below cannot run past the oldest item.
    size_t take = std::min(store.items.size(), k_notification_recent);
    view.recent.assign(store.items.rbegin(), store.items.rbegin() + static_cast<std::ptrdiff_t>(take));
    return view;
}

// Keeps an unreadable history for the user instead of letting the first save overwrite it.
void set_aside(const NotificationStore& store, const std::string& reason)
{
    // The error_code overload reports a failed rename in the log line instead of throwing, so
    // loading goes on with an empty history either way.
    auto aside = broken_file_path(store.path);
    std::error_code ec;
    std::filesystem::rename(store.path, aside, ec);
    std::string where = ec ? "файл оставлен без изменений: " + ec.message() : "сохранена копия " + aside.string();
    if (store.log)
        store.log->log("warn", "уведомления: " + store.path.string() + " не читается (" + log_text(reason) + "); " + where);
}

}  // namespace

Result<std::vector<Notification>> read_notifications_json(std::string_view text)
{
    // Only the records themselves refuse repeated keys; unknown members may hold any value.
    auto parsed = TRY(parse_json(text,
        { .duplicates = DuplicateKeys::RefuseInRecords,
            .is_record = [](const JsonPath& path) { return path.size() == 1; },
            .texts = &k_json_record_errors }));
    if (!parsed.is_array())
        return make_error(json_invalid_type(parsed, "a sequence"));
    std::vector<Notification> records;
    records.reserve(parsed.size());
    // One bad record fails the whole list; load_notification_store then sets the file aside
    // instead of keeping a part of it.
    for (const auto& element : parsed)
        records.push_back(TRY(read_notification(element)));
    return records;
}

std::shared_ptr<NotificationStore> load_notification_store(
    const std::filesystem::path& file, std::shared_ptr<EventLog> log, bool enabled)
{
    auto store = std::make_shared<NotificationStore>();
    store->path = file;
    store->log = std::move(log);
    store->status.backend = "D-Bus";
    store->enabled = enabled;
    // A file that cannot be read gives an empty history without a message; only content that was
    // read but is not UTF-8 or not a valid list is set aside. No lock is needed, since nobody else
    // has the store yet.
    if (auto text = read_file(file)) {
        auto records = is_valid_utf8(*text) ? read_notifications_json(*text) : Result<std::vector<Notification>>(make_error("не UTF-8"));
        if (records.ok())
            store->items.assign(records->begin(), records->end());
        else
            set_aside(*store, records.error());
    }
    // New ids must lie above the loaded ones, or notification_remove could delete an old record
    // along with a new one.
    for (const auto& record : store->items)
        store->next_id = std::max(store->next_id, record.id + 1);
    return store;
}

// The caller holds store.mutex. Only the newest item is compared, and only by app, summary and
// body, so the same text after a different notification is stored again.
bool repeats_newest(const NotificationStore& store, const Notification& record)
{
    if (store.items.empty())
        return false;
    const Notification& newest = store.items.back();
    // A record older than the newest, as after a clock change, gets gap 0; the unsigned
    // subtraction would wrap to a huge number. From 5000 to 6500 the gap is 1500 and the text
    // counts as a repeat.
    uint64_t gap = record.ts > newest.ts ? record.ts - newest.ts : 0;
    return newest.app == record.app && newest.summary == record.summary && newest.body == record.body && gap < k_repeat_window_ms;
}

void notification_add(NotificationStore& store, Notification record)
{
    std::lock_guard lock(store.mutex);
    if (!store.enabled)
        return;
    // Zero means that the record brings no id. A given id pushes next_id past it, so later
    // assigned ids don't collide. This happens before the repeat test, so a dropped repeat still
    // uses up its number.
    if (record.id == 0)
        record.id = store.next_id++;
    else
        store.next_id = std::max(store.next_id, record.id + 1);
    if (repeats_newest(store, record))
        return;
    store.items.push_back(std::move(record));
    // Drops from the front, where the oldest items are.
    while (store.items.size() > k_notification_limit)
        store.items.pop_front();
    save_notifications(store.path, store.items);
}

void notification_remove(NotificationStore& store, uint64_t id)
{
    std::lock_guard lock(store.mutex);
    // Removes each item with this id. An unknown id leaves the list as it is, but the file is
    // written all the same.
    std::erase_if(store.items, [id](const Notification& n) { return n.id == id; });
    store.actions_by_id.erase(id);
    store.sender_by_id.erase(id);
    save_notifications(store.path, store.items);
}

void notifications_clear(NotificationStore& store)
{
    std::lock_guard lock(store.mutex);
    store.items.clear();
    store.actions_by_id.clear();
    store.sender_by_id.clear();
    save_notifications(store.path, store.items);
}

void set_notifications_recording(NotificationStore& store, bool on)
{
    {
        std::lock_guard lock(store.mutex);
        store.enabled = on;
        // Switching on does not by itself mean listening: one of the two sources must be running.
        // If neither is, the flag stays false until a source sets it, as run_monitor does when its
        // child has started.
        store.status.listening = on && (store.own_server_active.load() || store.watcher_running.load());
    }
    // Sent after the flag is set and the lock released, so the watcher thread that wakes up reads
    // the new value without waiting for this block.
    store.recording_switched.notify();
}

// Returns a full copy, newest first, so the caller can work on it without the lock.
std::vector<Notification> notification_snapshot(NotificationStore& store)
{
    std::lock_guard lock(store.mutex);
    return { store.items.rbegin(), store.items.rend() };
}

NotificationsStatus notifications_view(NotificationStore& store)
{
    std::lock_guard lock(store.mutex);
    return view_locked(store);
}

void save_notifications(const std::filesystem::path& path, const std::deque<Notification>& items)
{
    // The texts are private: owner-only file and folder, synced before the rename.
    JsonWriter writer;
    // The whole list is written each time. The result of the write is not passed on: the list in
    // memory stays in use, and the next change writes all of it again.
    write_json_list(writer, items);
    (void)write_private(path, writer.text());
}

// Also the record format of the saved file, so the keys must match k_fields: without a required
// key the next load would refuse the history.
void write_json(JsonWriter& w, const Notification& n)
{
    w.begin_object();
    w.field("id", n.id);
    w.field("app", n.app);
    w.field("summary", n.summary);
    w.field("body", n.body);
    w.field("icon", n.icon);
    w.field("image", n.image);
    w.field("urgency", n.urgency);
    w.field("ts", n.ts);
    w.field("has_actions", n.has_actions);
    w.end_object();
}

// `count` covers the whole history, while `recent` holds at most k_notification_recent items, so
// the two can differ.
void write_json(JsonWriter& w, const NotificationsStatus& s)
{
    w.begin_object();
    w.field("enabled", s.enabled);
    w.field("listening", s.listening);
    w.field("count", s.count);
    w.field("unread", s.unread);
    w.field("backend", s.backend);
    w.field("error", s.error);
    w.key("recent");
    write_json_list(w, s.recent);
    w.end_object();
}

}  // namespace trv
