/*
 * Reads single JSON values into C++ types strictly, with no conversion between strings, booleans
 * and numbers. Each json_*_field function returns the value or an error that separates a wrong
 * type from an integer out of range. The read_json_value overloads wrap them, so the type of the
 * output argument selects the check.
 */
#include "trv/json_fields.hpp"

#include "trv/config_enums.hpp"

namespace trv {

std::string json_invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

Result<std::string> json_string_field(const nlohmann::json& value)
{
    if (!value.is_string())
        return make_error(json_invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> json_bool_field(const nlohmann::json& value)
{
    if (!value.is_boolean())
        return make_error(json_invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<uint64_t> json_u64_field(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    // Non-negative integers can also be held as signed, for instance when built from a C++ int, so
    // they are accepted here. A float such as 3.0 is not an integer and falls through to the type
    // error.
    if (value.is_number_integer()) {
        int64_t number = value.get<int64_t>();
        if (number >= 0)
            return static_cast<uint64_t>(number);
        return make_error("invalid value: integer `" + std::to_string(number) + "`, expected u64");
    }
    return make_error(json_invalid_type(value, "u64"));
}

Result<uint8_t> json_u8_field(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        // Each signedness is compared in its own type. 255 passes, 256 and -1 get the range error,
        // and 2.5 gets the type error.
        bool in_range = value.is_number_unsigned() ? value.get<uint64_t>() <= 255
                                                   : value.get<int64_t>() >= 0 && value.get<int64_t>() <= 255;
        if (in_range)
            return static_cast<uint8_t>(value.get<int64_t>());
        return make_error("invalid value: integer `" + value.dump() + "`, expected u8");
    }
    return make_error(json_invalid_type(value, "u8"));
}

Result<void> read_json_value(const nlohmann::json& value, std::string& out)
{
    // On failure TRY returns before the assignment, so `out` keeps its earlier value; the other
    // overloads do the same.
    out = TRY(json_string_field(value));
    return {};
}

Result<void> read_json_value(const nlohmann::json& value, bool& out)
{
    out = TRY(json_bool_field(value));
    return {};
}

Result<void> read_json_value(const nlohmann::json& value, uint64_t& out)
{
    out = TRY(json_u64_field(value));
    return {};
}

Result<void> read_json_value(const nlohmann::json& value, uint8_t& out)
{
    out = TRY(json_u8_field(value));
    return {};
}

}  // namespace trv
