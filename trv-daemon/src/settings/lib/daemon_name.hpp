// The daemon's display name as a person types it in the window or a deck sends it: the one rule every
// place that sets the name applies. The name reaches every peer (ping, the status page, discovery), so
// it stays short. Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_max_daemon_name_bytes = 128;

// `text` without white space at either end, cut to at most k_max_daemon_name_bytes at a character
// boundary (and trimmed again, so a cut leaves no space behind). Empty when nothing is left: the name
// then stays as it was.
std::string daemon_name_from(std::string_view text);

}  // namespace trv
