// What the deck and the window do with stored notifications: dismiss one (also on the desktop's server
// when the daemon only watches), activate one (ActionInvoked to its sender over the own server's
// connection), and send the test notification. Run on the caller's thread.
#pragma once

#include "notifications/notifications.hpp"

namespace trv {

void close_desktop_notification(NotificationStore& store, uint64_t id);
// Failure texts are the ones the activate route answers with 409.
Result<void> invoke_notification_action(NotificationStore& store, uint64_t id);
// Stores the connection-check notification under the store's usual rules.
void send_test_notification(NotificationStore& store);

}  // namespace trv
