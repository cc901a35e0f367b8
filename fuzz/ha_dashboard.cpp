// A WebSocket message of the dashboard exchange ("lovelace/config" reply), and a handshake redirect's
// Location, which the first line of the input stands for.
#include "ha/lib/ha_client.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    auto newline = input.find('\n');
    if (newline != std::string_view::npos) {
        trv::HaWebSocketAddress from { .secure = false, .host = "ha.local", .port = "8123", .target = "/api/websocket" };
        (void)trv::ha_websocket_redirect(from, input.substr(0, newline));
        (void)trv::ha_websocket_address(input.substr(0, newline));
        input.remove_prefix(newline + 1);
    }
    (void)trv::parse_ha_dashboard_reply(input);
    return 0;
}
