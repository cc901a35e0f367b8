// A stored desktop notification and what the status reports of the store: plain copies taken under the
// store lock and owned by whoever holds them.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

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

void write_json(JsonWriter& writer, const Notification& record);
void write_json(JsonWriter& writer, const NotificationsStatus& status);

}  // namespace trv
