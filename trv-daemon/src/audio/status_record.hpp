// What the status reports of PC sound for the deck: a plain copy of the capture's state, taken under the
// part's locks and owned by whoever holds it.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

struct AudioStatus {
    bool available = false;
    std::string backend;
    bool running = false;
    std::string source;
    std::vector<std::string> apps;
    uint32_t rate = 0;
    uint8_t channels = 0;
    uint64_t bytes = 0;
    uint64_t seconds = 0;
    std::string error;
};

void write_json(JsonWriter& writer, const AudioStatus& status);

}  // namespace trv
