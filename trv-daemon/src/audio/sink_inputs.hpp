// The sound server's playback streams and capture sources, asked through pactl: the streams that apps
// mode captures, the applications the deck may pick, and the check of a capture device. Stateless; each
// call runs pactl on the caller's thread.
#pragma once

#include "audio/lib/sound_listings.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace trv {

inline constexpr std::chrono::milliseconds k_pactl_deadline { 5000 };

// The playback streams in pactl's order; any failure (or no answer within `deadline`) gives none.
std::vector<SinkInput> list_sink_inputs(std::chrono::milliseconds deadline = k_pactl_deadline);
// One stream per application name, sorted by name. The window passes a shorter deadline: it waits.
std::vector<SinkInput> playing_apps(std::chrono::milliseconds deadline = k_pactl_deadline);
// Indexes of the streams whose name or binary is exactly one of the picked names (letter case
// included), in list order, each once.
std::vector<uint32_t> matching_indexes(const std::vector<SinkInput>& streams, const std::vector<std::string>& picked);
// The name when the sound server records from it ("@..." aliases pass unchecked); else
// "pactl: <system error>" (pactl could not start) or "нет такого источника записи: NAME".
Result<std::string> check_capture_source(const std::string& name);

}  // namespace trv
