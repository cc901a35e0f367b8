// What the status reports of VIIPER: a plain copy of one probe of the server and the settings, owned by
// whoever holds it.
#pragma once

#include "trv/json_writer.hpp"

#include <string>

namespace trv {

struct ViiperStatus {
    bool installed = false;
    bool running = false;
    std::string version;
    std::string api_addr;
    std::string usb_addr;
    bool password_set = false;
    std::string key_path;
    bool system_service = false;
    bool usbip_installed = false;
    bool auto_start = false;
    std::string error;
};

void write_json(JsonWriter& writer, const ViiperStatus& status);

}  // namespace trv
