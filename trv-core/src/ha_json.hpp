// Strict JSON for what Home Assistant sends: one document, at most 128 levels of nesting, and, where the
// caller names a record level, a key repeated inside a record refused. Stateless; any thread.
// FIXME: a stop-gap until trv-core has its one strict JSON reader; then this becomes a call to it.
#pragma once

#include "trv/result.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace trv {

constexpr int k_ha_json_depth = 128;

// `record_depth`: objects opened at this nesting level (0 = the root) refuse repeated keys
// ("duplicate field `state`"); elsewhere the last value wins.
Result<nlohmann::json> parse_ha_json(std::string_view text, std::optional<int> record_depth = std::nullopt);

}  // namespace trv
