// Typed records out of a parsed JSON document: one field table per record (key, how to read it into
// the record, whether it is required), and value readers worded like the record reader's other faults
// ("invalid type: integer `5`, expected a string", "invalid value: integer `300`, expected u8").
// Stateless; any thread.
#pragma once

#include "trv/result.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

namespace trv {

// "invalid type: integer `5`, expected a string"
std::string json_invalid_type(const nlohmann::json& value, std::string_view expected);

Result<std::string> json_string_field(const nlohmann::json& value);
Result<bool> json_bool_field(const nlohmann::json& value);
Result<uint64_t> json_u64_field(const nlohmann::json& value);
Result<uint8_t> json_u8_field(const nlohmann::json& value);

Result<void> read_json_value(const nlohmann::json& value, std::string& out);
Result<void> read_json_value(const nlohmann::json& value, bool& out);
Result<void> read_json_value(const nlohmann::json& value, uint64_t& out);
Result<void> read_json_value(const nlohmann::json& value, uint8_t& out);

enum class FieldPresence { Optional, Required };

template<typename Record>
struct JsonField {
    std::string_view key;
    std::function<Result<void>(const nlohmann::json& value, Record& record)> read;
    FieldPresence presence = FieldPresence::Optional;
};

// The usual row: the key and the member it fills.
template<typename Record, typename T>
JsonField<Record> json_field(std::string_view key, T Record::*member, FieldPresence presence = FieldPresence::Optional)
{
    return { key, [member](const nlohmann::json& value, Record& record) { return read_json_value(value, record.*member); },
        presence };
}

// An object's members in table order: a missing required key fails with "missing field `key`", a
// missing optional one keeps the record's value, keys the table does not name are skipped.
template<typename Record>
Result<void> read_json_members(const nlohmann::json& object, std::span<const JsonField<Record>> fields, Record& out)
{
    for (const auto& field : fields) {
        auto member = object.find(field.key);
        if (member == object.end()) {
            if (field.presence == FieldPresence::Required)
                return make_error("missing field `" + std::string(field.key) + "`");
            continue;
        }
        TRY_VOID(field.read(*member, out));
    }
    return {};
}

// An array's elements by position, element i read by row i; the caller has checked the length.
template<typename Record>
Result<void> read_json_elements(const nlohmann::json& array, std::span<const JsonField<Record>> fields, Record& out)
{
    for (size_t i = 0; i < array.size() && i < fields.size(); ++i)
        TRY_VOID(fields[i].read(array[i], out));
    return {};
}

}  // namespace trv
