/*
 * Carries out what a user asks of a stored notification: dismissing, activating or testing it. An
 * activation first copies what it needs out of the store, then sends the signal with no store lock
 * held, since the bus thread's answer can take a while. The entry leaves the store only once the
 * signal has been sent.
 */
#include "notifications/actions.hpp"

#include "notifications/bus.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

struct ActionTarget {
    std::string key = "default";
    std::optional<std::string> destination;
    bool stored = false;
};

// Takes everything under one lock so the three answers describe the same moment. The key is the
// first recorded one, or "default" when the list is absent or empty; an unknown sender leaves the
// destination unset, which makes the signal a broadcast.
ActionTarget action_target(NotificationStore& store, uint64_t id)
{
    ActionTarget target;
    std::lock_guard lock(store.mutex);
    if (auto keys = store.actions_by_id.find(id); keys != store.actions_by_id.end() && !keys->second.empty())
        target.key = keys->second.front();
    if (auto sender = store.sender_by_id.find(id); sender != store.sender_by_id.end())
        target.destination = sender->second;
    target.stored = std::any_of(store.items.begin(), store.items.end(), [id](const Notification& n) { return n.id == id; });
    return target;
}

}  // namespace

void close_desktop_notification(NotificationStore& store, uint64_t id)
{
    notification_remove(store, id);
    if (store.own_server_active.load())
        return;
    (void)spawn_command("gdbus",
        { "call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path", "/org/freedesktop/Notifications",
            "--method", "org.freedesktop.Notifications.CloseNotification", std::to_string(id) });
}

Result<void> invoke_notification_action(NotificationStore& store, uint64_t id)
{
    ActionTarget target = action_target(store, id);
    if (!target.stored)
        return make_error("уведомление уже закрыто");
    if (!store.own_server_active.load())
        return make_error("встроенный сервер уведомлений выключен: нажатия работают только с ним");
    // The copied pointer keeps the handle alive if the server thread drops the store's own; a
    // request made after that is refused as closed.
    std::shared_ptr<NotificationBus> bus;
    {
        std::lock_guard lock(store.bus_mutex);
        bus = store.bus;
    }
    if (!bus)
        return make_error("нет связи с сессионной шиной");
    if (auto sent = bus->emit_action_invoked(target.destination, static_cast<uint32_t>(id), target.key); !sent.ok())
        return make_error("действие не отправлено: " + sent.error());
    store.log->log("info", "уведомление " + std::to_string(id) + ": приложению отправлено " + log_text(target.key));
    // Reached only after a successful send, so a failed activation can be tried again.
    notification_remove(store, id);
    return {};
}

void send_test_notification(NotificationStore& store)
{
    notification_add(store,
        Notification {
            .app = "Torvaline",
            .summary = "Проверка связи",
            .body = "Уведомления с компьютера приходят на Steam Deck.",
            .ts = now_ms(),
        });
}

}  // namespace trv
