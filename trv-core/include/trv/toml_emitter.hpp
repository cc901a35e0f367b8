// The text forms of "daemon.toml": keys, strings, floats, lists, table headers, and JSON values held in
// the configuration laid out as lines, inline values and nested tables. Our own writer because the key
// order and every form are fixed. Pure functions and a plain text builder; no shared state.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// A key written bare when it is made only of ASCII letters, digits, "-" and "_", quoted otherwise.
std::string toml_key(std::string_view key);
// "text" when the text holds no double quote, backslash, line feed or control character other than tab;
// otherwise a literal 'text' when that can hold it, else a multi-line basic string that reads back exactly.
std::string toml_string(std::string_view text);
// The shortest text that reads back as the same double, always with a "." or an exponent; inf, -inf, nan.
std::string toml_float(double value);
// Elements already in TOML form: "[]", "[x]", or one element per line indented four spaces with commas.
std::string toml_list(const std::vector<std::string>& elements);
std::string toml_string_list(const std::vector<std::string>& texts);

// A copy of a JSON value without what TOML cannot hold: null object members and array elements, and
// unsigned integers above the signed 64-bit range are left out; such a value at the top gives null.
nlohmann::json toml_representable(const nlohmann::json& value);
// True for a non-empty array whose elements are all objects: it is written as an array of tables.
bool is_table_array(const nlohmann::json& value);

class TomlEmitter {
public:
    // "key = value" with the value already in TOML form.
    void line(std::string_view key, std::string_view value);
    void string(std::string_view key, std::string_view text) { line(key, toml_string(text)); }
    void boolean(std::string_view key, bool flag) { line(key, flag ? "true" : "false"); }
    void integer(std::string_view key, int64_t number) { line(key, std::to_string(number)); }
    // Clamped to the signed 64-bit range, the widest integer a TOML reader accepts.
    void unsigned_integer(std::string_view key, uint64_t number);
    void string_list(std::string_view key, const std::vector<std::string>& texts) { line(key, toml_string_list(texts)); }

    // A blank line (except at the very top) and "[a.b]" or "[[a.b]]"; each path part is a raw key.
    void table_header(const std::vector<std::string>& path);
    void array_table_header(const std::vector<std::string>& path);

    // A JSON object's members into the table at `path` (whose header is already written): plain
    // members as lines first, then objects as deeper tables and arrays of objects as arrays of
    // tables, depth first in member order. The value must come from toml_representable.
    void json_members(const std::vector<std::string>& path, const nlohmann::json& object);
    // A JSON value under `key` of the table at `path`: nothing for null, a line for a plain value,
    // else the table [path.key] or the array of tables [[path.key]] with their contents.
    void json_value(const std::vector<std::string>& path, const std::string& key, const nlohmann::json& value);

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void header(const std::vector<std::string>& path, std::string_view open, std::string_view close);

    std::string m_out;
};

}  // namespace trv
