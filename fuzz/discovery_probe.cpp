// A datagram on the discovery port: the first byte is the length of the sender's address text, then the
// address, then the datagram. Any reply to a sender written as the system writes addresses is one JSON
// object.
#include "discovery/lib/discovery.hpp"

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    auto sender = rest.substr(0, std::min<size_t>(data[0], rest.size()));
    auto datagram = rest.substr(sender.size());
    bool address_text = sender.find_first_not_of("0123456789abcdefABCDEF.:") == std::string_view::npos;
    for (bool allow_public : { false, true }) {
        trv::DiscoveryInfo info { .name = "desk · Torvaline", .daemon_id = "0011223344556677", .api_port = 47830,
            .allow_public = allow_public };
        auto reply = trv::discovery_reply(info, datagram, sender);
        if (!reply)
            continue;
        auto parsed = nlohmann::json::parse(*reply, nullptr, false);
        if (address_text && !parsed.is_object())
            std::abort();
        if (parsed.is_object() && parsed.value("magic", "") != trv::k_discovery_magic)
            std::abort();
    }
    return 0;
}
