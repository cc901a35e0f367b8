// The bus-monitor watcher: when the daemon does not serve notifications itself it runs dbus-monitor on
// the session bus and stores the Notify calls it sees. One detached thread, which holds the store lock
// only briefly and never while it reads or sleeps.
#pragma once

#include "notifications/monitor_parse.hpp"
#include "notifications/notifications.hpp"

#include <memory>

namespace trv {

class StopSignal;

// Starts the watcher thread; it runs until the stop is asked for.
void start_notification_listener(std::shared_ptr<NotificationStore> store, std::shared_ptr<const StopSignal> stop);
void dbus_monitor_thread(const StopSignal& stop, NotificationStore& store);
// Stores what a finished call shows, or drops a call without enough to show.
void notification_from_monitor(NotificationStore& store, const MonitoredNotify& call);

}  // namespace trv
