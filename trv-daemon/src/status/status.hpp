// The status snapshot: one plain copy of what a deck or the user wants to see at a glance (who the
// daemon is, where it listens, VIIPER and pads, monitor, notifications, Home Assistant, PC audio,
// addons, the newest log entries). Built by any thread, one part's lock at a time; owns all its data.
#pragma once

#include "addons/status_record.hpp"
#include "audio/status_record.hpp"
#include "ha/status_record.hpp"
#include "monitor/status_record.hpp"
#include "notifications/status_record.hpp"
#include "pads/status_record.hpp"
#include "pads/viiper_status_record.hpp"
#include "server/http_types.hpp"
#include "trv/event_log.hpp"
#include "trv/json_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

struct SharedState;

constexpr size_t k_status_log_tail = 40;

struct DaemonStatus {
    std::string name;
    std::string hostname;
    std::string version;
    std::string daemon_id;
    std::string platform;
    uint64_t uptime_secs = 0;
    uint16_t api_port = 0;
    std::vector<std::string> addresses;
    bool setup_done = false;
    uint32_t connected_clients = 0;  // paired clients in the configuration, not decks seen lately
    ViiperStatus viiper;
    MonitorStatus monitor;
    NotificationsStatus notifications;
    HaStatus ha;
    std::vector<PadInfo> pads;
    AudioStatus audio;
    std::vector<AddonSummary> addons;
    std::string config_dir;
    std::vector<LogEntry> log_tail;
};

DaemonStatus status_snapshot(SharedState& state);

void write_json(JsonWriter& writer, const DaemonStatus& status);
// The "api_port" member shared by the status and pairing replies: a plain decimal number.
void write_api_port_field(JsonWriter& writer, uint16_t port);
// GET "/api/v1/status".
HttpReply respond_status(const DaemonStatus& status);

}  // namespace trv
