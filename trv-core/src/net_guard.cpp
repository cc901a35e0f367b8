#include "trv/net_guard.hpp"

#include <arpa/inet.h>
#include <cstdint>
#include <string>

namespace trv {

bool is_private_peer(std::string_view address)
{
    std::string text(address);
    in_addr v4 {};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        uint32_t a = ntohl(v4.s_addr);
        return (a >> 24) == 10 || (a >> 24) == 127 || (a >> 16) == 0xA9FE || (a >> 20) == 0xAC1 || (a >> 16) == 0xC0A8;
    }
    in6_addr v6 {};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        static const in6_addr k_loopback = IN6ADDR_LOOPBACK_INIT;
        if (IN6_ARE_ADDR_EQUAL(&v6, &k_loopback))
            return true;
        uint8_t first = v6.s6_addr[0];
        return (first & 0xFE) == 0xFC || (first == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80);
    }
    return false;
}

}  // namespace trv
