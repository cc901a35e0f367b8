// The VIIPER API requests (one connection each, released whatever the outcome), their reply records and
// the strict reading of replies. No state survives a call; any thread may run any number at once.
#pragma once

#include "trv/config_enums.hpp"
#include "trv/result.hpp"
#include "viiper/session.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace viiper {

struct PingResponse {
    std::string server;
    std::string version;
};

struct BusCreateResponse {
    uint32_t busId = 0;
};

struct BusRemoveResponse {
    uint32_t busId = 0;
};

struct Device {
    uint32_t busId = 0;
    std::string devId;
    std::string vid;
    std::string pid;
    std::string type;
    nlohmann::json deviceSpecific;  // always an object
};

struct DeviceRemoveResponse {
    uint32_t busId = 0;
    std::string devId;
};

// "xbox360", "dualshock4", "dualsense", "ns2pro".
std::string_view viiper_type_name(trv::PadKind kind);

trv::Result<PingResponse> ping(const ViiperClient& client);
trv::Result<BusCreateResponse> create_bus(const ViiperClient& client);
trv::Result<BusRemoveResponse> remove_bus(const ViiperClient& client, uint32_t bus_id);
trv::Result<Device> add_device(const ViiperClient& client, uint32_t bus_id, std::string_view type_name);
trv::Result<DeviceRemoveResponse> remove_device(const ViiperClient& client, uint32_t bus_id, std::string_view dev_id);

// Reads the reply to the end (at most 1 MiB) and returns its text with trailing line feeds removed.
trv::Result<std::string> read_reply(ViiperConnection& connection);

// A reply text to its record: an object (any key order, unknown keys skipped) or an array of the values
// in field order, nothing but white space after it. Errors are the parser's message alone; the request
// layer turns them into parse errors. A text opening with {"status": is an error reply instead.
trv::Result<ProblemJson> parse_problem_json(std::string_view text);
trv::Result<PingResponse> parse_ping_response(std::string_view text);
trv::Result<BusCreateResponse> parse_bus_create_response(std::string_view text);
trv::Result<BusRemoveResponse> parse_bus_remove_response(std::string_view text);
trv::Result<Device> parse_device(std::string_view text);
trv::Result<DeviceRemoveResponse> parse_device_remove_response(std::string_view text);

}  // namespace viiper
