/*
 * Converts the four configuration enums to and from their names and builds the error texts for
 * unknown names and wrong JSON types. An enum value is the index of its name in the table, so one
 * array serves both directions and its order must match the enum's declaration. The JSON readers
 * go through read_name_value, which unwraps the accepted forms and leaves the lookup to read_name.
 * The text helpers are also used by the action and TOML readers, which keeps their messages alike.
 */
#include "trv/config_enums.hpp"

#include "trv/toml_emitter.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

constexpr std::array<std::string_view, 4> k_pad_kind_names { "xbox360", "dual_shock4", "dual_sense", "switch_pro" };
constexpr std::array<std::string_view, 2> k_monitor_mode_names { "extend", "mirror" };
constexpr std::array<std::string_view, 9> k_monitor_backend_names {
    "auto", "hyprland", "niri_virtual", "vkms", "krfb", "mirror", "x11", "gdigrab", "vdd"
};
constexpr std::array<std::string_view, 5> k_monitor_position_names { "auto", "right", "left", "above", "below" };

// The match is exact, including case. With the position names, "left" is found at index 2 and
// becomes the enum value 2, while "Left" ends in the unknown-variant error.
template<typename Enum, size_t N>
Result<Enum> read_name(std::string_view name, const std::array<std::string_view, N>& names)
{
    for (size_t i = 0; i < N; ++i) {
        if (names[i] == name)
            return static_cast<Enum>(i);
    }
    return make_error(unknown_variant_text(name, names));
}

template<typename Enum, size_t N>
Result<Enum> read_name_value(const nlohmann::json& value, const std::array<std::string_view, N>& names,
    std::string_view enum_text)
{
    if (value.is_string())
        return read_name<Enum>(value.get_ref<const std::string&>(), names);
    // The generic enum form: {"name": null} or {"name": {}}.
    if (value.is_object() && value.size() == 1) {
        // The name is looked up before the content is examined, so an object with both a wrong
        // name and wrong content is reported for the name.
        auto variant = TRY(read_name<Enum>(value.begin().key(), names));
        const auto& content = value.begin().value();
        // {"mirror": {}} reads like "mirror", whereas {"mirror": 5} fails with "invalid type:
        // integer `5`, expected unit variant".
        if (content.is_null() || (content.is_object() && content.empty()))
            return variant;
        return make_error("invalid type: " + describe_json_value(content) + ", expected unit variant");
    }
    return make_error("invalid type: " + describe_json_value(value) + ", expected " + std::string(enum_text));
}

// Escapes quotes, backslashes, newlines, carriage returns and tabs, which keeps such text on one
// line of the message. Other bytes, UTF-8 sequences included, pass through unchanged.
std::string quoted_text(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += ch;
        }
    }
    out += '"';
    return out;
}

}  // namespace

// The spans point at constexpr arrays of static lifetime, so callers may keep them.
std::span<const std::string_view> pad_kind_names() { return k_pad_kind_names; }
std::span<const std::string_view> monitor_mode_names() { return k_monitor_mode_names; }
std::span<const std::string_view> monitor_backend_names() { return k_monitor_backend_names; }
std::span<const std::string_view> monitor_position_names() { return k_monitor_position_names; }

// at() throws std::out_of_range for an enum value beyond the table, instead of reading past its
// end.
std::string_view to_name(PadKind kind) { return k_pad_kind_names.at(static_cast<size_t>(kind)); }
std::string_view to_name(MonitorMode mode) { return k_monitor_mode_names.at(static_cast<size_t>(mode)); }
std::string_view to_name(MonitorBackend backend) { return k_monitor_backend_names.at(static_cast<size_t>(backend)); }
std::string_view to_name(MonitorPosition position) { return k_monitor_position_names.at(static_cast<size_t>(position)); }

Result<PadKind> read_pad_kind(std::string_view name) { return read_name<PadKind>(name, k_pad_kind_names); }
Result<MonitorMode> read_monitor_mode(std::string_view name) { return read_name<MonitorMode>(name, k_monitor_mode_names); }
Result<MonitorBackend> read_monitor_backend(std::string_view name)
{
    return read_name<MonitorBackend>(name, k_monitor_backend_names);
}
Result<MonitorPosition> read_monitor_position(std::string_view name)
{
    return read_name<MonitorPosition>(name, k_monitor_position_names);
}

Result<PadKind> read_pad_kind_value(const nlohmann::json& value)
{
    return read_name_value<PadKind>(value, k_pad_kind_names, "enum PadKind");
}
Result<MonitorMode> read_monitor_mode_value(const nlohmann::json& value)
{
    return read_name_value<MonitorMode>(value, k_monitor_mode_names, "enum MonitorMode");
}
Result<MonitorBackend> read_monitor_backend_value(const nlohmann::json& value)
{
    return read_name_value<MonitorBackend>(value, k_monitor_backend_names, "enum MonitorBackend");
}
Result<MonitorPosition> read_monitor_position_value(const nlohmann::json& value)
{
    return read_name_value<MonitorPosition>(value, k_monitor_position_names, "enum MonitorPosition");
}

// The wording depends on the number of names: two give "`extend` or `mirror`", one stands alone,
// and any other number follows "one of", separated by commas.
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names)
{
    std::string out = "unknown variant `" + std::string(found) + "`, expected ";
    if (names.size() == 2)
        return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    if (names.size() == 1)
        return out + "`" + std::string(names[0]) + "`";
    out += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += "`" + std::string(names[i]) + "`";
    }
    return out;
}

std::string describe_json_value(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string&>());
    // Signed and unsigned integers are fetched by their own type, so an unsigned value above the
    // int64_t maximum is printed without wrapping to a negative number.
    case nlohmann::json::value_t::number_integer: return "integer `" + std::to_string(value.get<int64_t>()) + "`";
    case nlohmann::json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<uint64_t>()) + "`";
    case nlohmann::json::value_t::number_float: return "float `" + toml_float(value.get<double>()) + "`";
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case nlohmann::json::value_t::array: return "a sequence";
    case nlohmann::json::value_t::object: return "a map";
    default: return "null";
    }
}

}  // namespace trv
