// Reading JSON text for typed records: at most 128 levels of nesting, and a key repeated inside an
// object that is a record refused ("duplicate field `id`"), while other objects keep the last value.
// Stateless; any thread.
#pragma once

#include "trv/result.hpp"

#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Where an object sits: one entry per level below the root, the member's key for an object member and
// "[]" for an array element. The root object's path is empty.
using JsonPath = std::vector<std::string>;
using RecordPathTest = std::function<bool(const JsonPath& path)>;

constexpr size_t k_max_record_json_depth = 128;

// One JSON document with white space around it; anything else after it fails the read.
Result<nlohmann::json> parse_record_json(std::string_view text, const RecordPathTest& is_record);

// Field readers in the style of the record readers' messages ("invalid type: integer `5`, expected a
// string", "invalid value: integer `300`, expected u8").
Result<std::string> json_string_field(const nlohmann::json& value);
Result<bool> json_bool_field(const nlohmann::json& value);
Result<uint64_t> json_u64_field(const nlohmann::json& value);
Result<uint8_t> json_u8_field(const nlohmann::json& value);

}  // namespace trv
