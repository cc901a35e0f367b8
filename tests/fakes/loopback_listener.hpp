// The listening socket every loopback fake starts from: TCP on 127.0.0.1 at a port the system picks.
#pragma once

#include <cstdint>
#include <string_view>

namespace trv::test {

struct LoopbackListener {
    int fd = -1;  // owned by the caller
    uint16_t port = 0;
};

// Throws std::runtime_error naming `who` when the socket cannot listen.
LoopbackListener listen_on_loopback(int backlog, std::string_view who);

}  // namespace trv::test
