// Blocking socket I/O with an optional deadline: every read and write waits in poll() first when a
// deadline is set. Failures carry the bare I/O text; callers wrap it as a transport error.
#pragma once

#include "viiper/session.hpp"

#include <cstdint>

namespace viiper {

inline constexpr std::string_view k_timed_out = "timed out";

// A TCP connection with TCP_NODELAY set, connected within min(2 s, the deadline), left blocking.
trv::Result<Fd> connect_socket(const SocketAddress& address, Deadline deadline);
// A second descriptor of the socket: close-on-exec, number 3 or above.
trv::Result<Fd> duplicate_socket(int fd);

trv::Result<void> send_all(int fd, const uint8_t* data, size_t size, Deadline deadline);
// 0 at the end of the stream; interrupted calls are retried.
trv::Result<size_t> receive_some(int fd, uint8_t* buffer, size_t max, Deadline deadline);
// "failed to fill whole buffer" when the stream ends first.
trv::Result<void> receive_exact(int fd, uint8_t* buffer, size_t size, Deadline deadline);

}  // namespace viiper
