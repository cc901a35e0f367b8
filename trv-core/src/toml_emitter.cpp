/*
 * Turns JSON values, strings and numbers into TOML text. The free functions render a single key or
 * value to a string, while TomlEmitter appends whole lines and headers to one growing buffer,
 * m_out. Objects and non-empty arrays of objects become sections with headers; other values go on
 * their key's line. TOML assigns a line to the last header above it, so a table's plain lines must
 * be written before its sub-tables. JSON should pass through toml_representable first, because
 * TOML has no null and its integers are taken as signed 64-bit.
 */
#include "trv/toml_emitter.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

// An empty key needs quotes, and so does one with a dot, which would otherwise be read as a path
// separator.
bool is_bare_key(std::string_view key)
{
    if (key.empty())
        return false;
    for (char ch : key) {
        bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-'
            || ch == '_';
        if (!plain)
            return false;
    }
    return true;
}

// Control characters that no single-line TOML string may hold as they are (tab is allowed).
bool is_control(char ch)
{
    // Unsigned first: where char is signed, UTF-8 bytes from 0x80 up would be negative and pass
    // for control characters.
    auto byte = static_cast<unsigned char>(ch);
    return (byte < 0x20 && ch != '\t') || byte == 0x7F;
}

// Tells whether text can stand between double quotes untouched; a line feed counts as a control
// character, so it fails here.
bool fits_plain_basic(std::string_view text)
{
    for (char ch : text) {
        if (ch == '"' || ch == '\\' || is_control(ch))
            return false;
    }
    return true;
}

// Literal strings know no escapes, so a single quote rules them out, while backslashes and double
// quotes may stay as they are.
bool fits_literal(std::string_view text)
{
    for (char ch : text) {
        if (ch == '\'' || is_control(ch))
            return false;
    }
    return true;
}

void append_escape(std::string& out, char ch)
{
    static constexpr char k_hex[] = "0123456789ABCDEF";
    switch (ch) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    default: {
        // The first two hex digits are always 00, since the callers send only ASCII here: 0x1B has
        // the nibbles 1 and B and ends in 001B.
        auto byte = static_cast<unsigned char>(ch);
        out += "\\u00";
        out += k_hex[byte >> 4];
        out += k_hex[byte & 0x0F];
    }
    }
}

// Single-line basic string with every character that needs it escaped; valid for any text.
std::string escaped_basic(std::string_view text)
{
    std::string out = "\"";
    for (char ch : text) {
        if (ch == '"' || ch == '\\' || is_control(ch))
            append_escape(out, ch);
        else
            out += ch;
    }
    out += '"';
    return out;
}

// Line feeds stay real line feeds; quotes are escaped so no run of three can close the string early.
// The line feed right after the opening quotes is dropped by readers, so a leading line feed survives.
std::string multi_line_basic(std::string_view text)
{
    std::string out = "\"\"\"\n";
    for (char ch : text) {
        if (ch == '\n' || ch == '\t')
            out += ch;
        else if (ch == '"' || ch == '\\' || is_control(ch))
            append_escape(out, ch);
        else
            out += ch;
    }
    out += "\"\"\"";
    return out;
}

// Quotes each part on its own, so the parts a.b and c give "a.b".c, two levels rather than three.
std::string join_path(const std::vector<std::string>& path)
{
    std::string out;
    for (const auto& part : path) {
        // toml_key never returns an empty text (an empty key becomes a pair of quotes), so this is
        // true only for the first part.
        if (!out.empty())
            out += '.';
        out += toml_key(part);
    }
    return out;
}

// Declared ahead because arrays and tables render their members through it, and it renders them in
// turn.
std::string inline_value(const nlohmann::json& value);

std::string inline_array(const nlohmann::json& array)
{
    std::string out = "[";
    bool first = true;
    for (const auto& element : array) {
        if (!first)
            out += ", ";
        first = false;
        out += inline_value(element);
    }
    out += ']';
    return out;
}

// Puts no line break between members and no comma after the last one, as TOML 1.0 allows neither
// in an inline table.
std::string inline_table(const nlohmann::json& object)
{
    if (object.empty())
        return "{}";
    std::string out = "{ ";
    bool first = true;
    for (const auto& [key, member] : object.items()) {
        if (!first)
            out += ", ";
        first = false;
        out += toml_key(key);
        out += " = ";
        out += inline_value(member);
    }
    out += " }";
    return out;
}

std::string inline_value(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::number_integer: return std::to_string(value.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: return std::to_string(value.get<uint64_t>());
    case nlohmann::json::value_t::number_float: return toml_float(value.get<double>());
    case nlohmann::json::value_t::string: return toml_string(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return inline_array(value);
    case nlohmann::json::value_t::object: return inline_table(value);
    default: return "{}";  // toml_representable leaves no null or discarded value behind
    }
}

// A value written on its key's line: lists in the several-line layout, nested values inline.
std::string line_value(const nlohmann::json& value)
{
    if (!value.is_array())
        return inline_value(value);
    std::vector<std::string> elements;
    elements.reserve(value.size());
    for (const auto& element : value)
        elements.push_back(inline_value(element));
    return toml_list(elements);
}

// True for values that need a header of their own. Empty arrays and arrays with any non-object
// element are not among them and stay on their key's line.
bool is_sub_table(const nlohmann::json& value) { return value.is_object() || is_table_array(value); }

std::vector<std::string> joined(const std::vector<std::string>& path, const std::string& key)
{
    auto out = path;
    out.push_back(key);
    return out;
}

}  // namespace

// Takes the first form that fits: bare, double-quoted, single-quoted, then escaped. A backslash in
// the key, for example, rules out the first two and leads to single quotes. The multi-line form is
// not used because TOML forbids it for keys.
std::string toml_key(std::string_view key)
{
    if (is_bare_key(key))
        return std::string(key);
    if (fits_plain_basic(key))
        return "\"" + std::string(key) + "\"";
    if (fits_literal(key))
        return "'" + std::string(key) + "'";
    return escaped_basic(key);
}

// Prefers the forms that need no escapes. Text with a line feed, or with both kinds of quote, fits
// neither and becomes a multi-line string.
std::string toml_string(std::string_view text)
{
    if (fits_plain_basic(text))
        return "\"" + std::string(text) + "\"";
    if (fits_literal(text))
        return "'" + std::string(text) + "'";
    return multi_line_basic(text);
}

std::string toml_float(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    // to_chars writes the shortest text that reads back as the same double, at most 24 characters,
    // so the buffer suffices and ec needs no check.
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string out(buffer, end);
    // Without a point or exponent TOML would read an integer: 3.0 leaves to_chars as "3" and
    // becomes "3.0", while "1e+30" stays as it is.
    if (out.find_first_of(".eEn") == std::string::npos)
        out += ".0";
    return out;
}

// Expects elements already rendered as TOML. With two or more, each gets its own line and a
// trailing comma, which TOML allows in arrays.
std::string toml_list(const std::vector<std::string>& elements)
{
    if (elements.empty())
        return "[]";
    if (elements.size() == 1)
        return "[" + elements.front() + "]";
    std::string out = "[\n";
    for (const auto& element : elements)
        out += "    " + element + ",\n";
    out += ']';
    return out;
}

std::string toml_string_list(const std::vector<std::string>& texts)
{
    std::vector<std::string> elements;
    elements.reserve(texts.size());
    for (const auto& text : texts)
        elements.push_back(toml_string(text));
    return toml_list(elements);
}

// Copies the value without what TOML cannot hold. A null result means "drop this", so [1, null, 2]
// becomes [1, 2] and later elements move up. Containers left empty by this are kept.
nlohmann::json toml_representable(const nlohmann::json& value)
{
    constexpr auto k_max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    switch (value.type()) {
    case nlohmann::json::value_t::number_unsigned:
        // Only unsigned values can exceed the int64 maximum: 9223372036854775807 is kept, one more
        // is dropped.
        return value.get<uint64_t>() > k_max ? nlohmann::json() : value;
    case nlohmann::json::value_t::discarded: return nlohmann::json();
    case nlohmann::json::value_t::array: {
        auto out = nlohmann::json::array();
        for (const auto& element : value) {
            auto kept = toml_representable(element);
            if (!kept.is_null())
                out.push_back(std::move(kept));
        }
        return out;
    }
    case nlohmann::json::value_t::object: {
        auto out = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) {
            auto kept = toml_representable(member);
            if (!kept.is_null())
                out[key] = std::move(kept);
        }
        return out;
    }
    default: return value;
    }
}

// An empty array answers false because array headers are written once per element: with none, the
// key would vanish instead of being written as [].
bool is_table_array(const nlohmann::json& value)
{
    if (!value.is_array() || value.empty())
        return false;
    for (const auto& element : value) {
        if (!element.is_object())
            return false;
    }
    return true;
}

// Quotes the key where needed but copies the value as it is, so the value must already be valid
// TOML.
void TomlEmitter::line(std::string_view key, std::string_view value)
{
    m_out += toml_key(key);
    m_out += " = ";
    m_out += value;
    m_out += '\n';
}

// Clamps a number above the int64 maximum to 9223372036854775807, where toml_representable would
// drop it.
void TomlEmitter::unsigned_integer(std::string_view key, uint64_t number)
{
    constexpr auto k_max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    line(key, std::to_string(number > k_max ? k_max : number));
}

void TomlEmitter::header(const std::vector<std::string>& path, std::string_view open, std::string_view close)
{
    // Sections are set apart by a blank line, but the text does not begin with one.
    if (!m_out.empty())
        m_out += '\n';
    m_out += open;
    m_out += join_path(path);
    m_out += close;
    m_out += '\n';
}

void TomlEmitter::table_header(const std::vector<std::string>& path) { header(path, "[", "]"); }

void TomlEmitter::array_table_header(const std::vector<std::string>& path) { header(path, "[[", "]]"); }

void TomlEmitter::json_members(const std::vector<std::string>& path, const nlohmann::json& object)
{
    // Plain members go first, since after a sub-table's header they would belong to that
    // sub-table. With path x, {"a": {"b": 1}, "c": 2} gives c = 2 and only then [x.a] with b = 1.
    for (const auto& [key, member] : object.items()) {
        if (!is_sub_table(member))
            line(key, line_value(member));
    }
    for (const auto& [key, member] : object.items()) {
        if (is_sub_table(member))
            json_value(path, key, member);
    }
}

// Writes one header for an object, or one per element for an array of objects, and recurses
// through json_members with the longer path. After either, the enclosing table can take no more
// plain lines, so callers must order their calls accordingly.
void TomlEmitter::json_value(const std::vector<std::string>& path, const std::string& key, const nlohmann::json& value)
{
    if (value.is_null() || value.is_discarded())
        return;
    if (value.is_object()) {
        auto inner = joined(path, key);
        table_header(inner);
        json_members(inner, value);
    } else if (is_table_array(value)) {
        auto inner = joined(path, key);
        for (const auto& element : value) {
            array_table_header(inner);
            json_members(inner, element);
        }
    } else {
        line(key, line_value(value));
    }
}

}  // namespace trv
