// Strict JSON for what Home Assistant sends, through the shared reader: one document, at most 128 levels
// of nesting, and, where the caller names a record level, a key repeated inside a record refused.
// Stateless; any thread.
#pragma once

#include "trv/result.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace trv {

// `record_depth`: objects opened at this nesting level (0 = the root) refuse repeated keys
// ("duplicate field `state`"); elsewhere the last value wins.
Result<nlohmann::json> parse_ha_json(std::string_view text, std::optional<int> record_depth = std::nullopt);

}  // namespace trv
