// The private-network guard: which peer addresses count as the local network.
// Allowed: IPv4 10/8, 127/8, 169.254/16, 172.16/12, 192.168/16; IPv6 ::1, fc00::/7, fe80::/10.
// Everything else is public, IPv4-mapped IPv6 and unparsable addresses included.
#pragma once

#include <string_view>

namespace trv {

bool is_private_peer(std::string_view address);

}  // namespace trv
