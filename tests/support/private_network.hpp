// Moves the calling process into a network namespace of its own with only the loopback interface up,
// so daemons started from it can bind 0.0.0.0 and fixed ports without meeting anyone else's.
// Call from main() before any thread starts; threads and children created later inherit it.
#pragma once

#include <optional>
#include <string>

namespace trv::test {

// Nothing on success, else what failed (for instance "unshare: Operation not permitted").
std::optional<std::string> enter_private_network();

}  // namespace trv::test
