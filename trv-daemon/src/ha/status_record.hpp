// What the status reports of Home Assistant: a plain copy of the connection's state, taken under the Home
// Assistant lock and owned by whoever holds it.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

struct HaStatus {
    bool configured = false;  // a client exists: an address and a token were given
    bool connected = false;   // the newest entity fetch succeeded
    std::string url;
    uint64_t entities = 0;
    uint64_t last_sync_ms = 0;  // wall-clock ms of the newest successful fetch; 0: never
    std::string error;
    std::vector<std::string> favorites;
};

void write_json(JsonWriter& writer, const HaStatus& status);

}  // namespace trv
