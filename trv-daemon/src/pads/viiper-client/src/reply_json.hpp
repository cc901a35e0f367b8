// The strict JSON reading of VIIPER replies: one value, nothing but white space after it, nesting at most
// 128 deep, and a key that comes twice in the reply's own object refused as "duplicate field `{}`".
// The one place that knows the JSON parser; stateless, any thread.
#pragma once

#include "trv/result.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace viiper {

trv::Result<nlohmann::json> parse_reply_object(std::string_view text);

}  // namespace viiper
