/*
 * Holds the strict readers for basic TOML values, the conversion from TOML to JSON, and the texts
 * for configuration errors. A reader that meets a wrong type or range records the node and a
 * message in the Context and returns false, and its caller has to pass that on without reading
 * further. The recorded place and message then go to error_report, which shows the source line
 * with carets under the faulty part. Values are not coerced: a quoted number is not accepted as an
 * integer.
 */
#include "config_toml.hpp"

#include "trv/config_enums.hpp"
#include "trv/text.hpp"
#include "trv/toml_emitter.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace trv::config_toml {

namespace {

// Gives an empty string for a node that is no date or time, so callers rule out the other types
// first.
std::string date_text(const toml::node& node)
{
    std::ostringstream out;
    if (auto date = node.as_date())
        out << date->get();
    else if (auto time = node.as_time())
        out << time->get();
    else if (auto date_time = node.as_date_time())
        out << date_time->get();
    return out.str();
}

// Columns as the TOML reader counts them: one per code point.
size_t utf8_columns(std::string_view text)
{
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// The upper limit comes from T, while `expected` is used just for the message: 300 for a uint8_t
// fails with "invalid value: integer `300`, expected u8".
template<typename T>
bool read_unsigned(Context& c, const toml::node& node, T& out, std::string_view expected)
{
    auto integer = node.as_integer();
    if (!integer)
        return invalid_type(c, node, expected);
    int64_t number = integer->get();
    // The sign is tested before the cast, since -1 cast to uint64_t would turn into the largest
    // value and pass the limit of a 64-bit field.
    if (number < 0 || static_cast<uint64_t>(number) > std::numeric_limits<T>::max())
        return c.fail(node, "invalid value: integer `" + std::to_string(number) + "`, expected " + std::string(expected));
    out = static_cast<T>(number);
    return true;
}

}  // namespace

bool is_date_or_time(const toml::node& node) { return node.is_date() || node.is_time() || node.is_date_time(); }

std::string describe(const toml::node& node)
{
    if (auto text = node.as_string())
        return describe_json_value(text->get());
    if (auto integer = node.as_integer())
        return describe_json_value(integer->get());
    if (auto number = node.as_floating_point())
        return "float `" + toml_float(number->get()) + "`";
    if (auto flag = node.as_boolean())
        return describe_json_value(flag->get());
    if (node.is_array())
        return "a sequence";
    if (node.is_table())
        return "a map";
    if (node.is_date())
        return "date `" + date_text(node) + "`";
    if (node.is_time())
        return "time `" + date_text(node) + "`";
    // The tests above have taken the other TOML types, so a date-time is what remains.
    return "date-time `" + date_text(node) + "`";
}

bool invalid_type(Context& c, const toml::node& node, std::string_view expected)
{
    return c.fail(node, "invalid type: " + describe(node) + ", expected " + std::string(expected));
}

// The table iterates by sorted key, so the order in the file is rebuilt from source positions. The
// views and pointers refer into the table and hold just as long as it lives unchanged.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_file_order(const toml::table& table)
{
    std::vector<std::pair<std::string_view, const toml::node*>> entries;
    for (auto&& [key, value] : table)
        entries.emplace_back(key.str(), &value);
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        auto pa = a.second->source().begin;
        auto pb = b.second->source().begin;
        // The column decides between entries on one line, as in an inline table.
        return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
}

bool read_value(Context& c, const toml::node& node, std::string& out)
{
    auto text = node.as_string();
    if (!text)
        return invalid_type(c, node, "a string");
    out = text->get();
    return true;
}

bool read_value(Context& c, const toml::node& node, bool& out)
{
    auto flag = node.as_boolean();
    if (!flag)
        return invalid_type(c, node, "a boolean");
    out = flag->get();
    return true;
}

bool read_value(Context& c, const toml::node& node, uint8_t& out) { return read_unsigned(c, node, out, "u8"); }
bool read_value(Context& c, const toml::node& node, uint16_t& out) { return read_unsigned(c, node, out, "u16"); }
bool read_value(Context& c, const toml::node& node, uint32_t& out) { return read_unsigned(c, node, out, "u32"); }
bool read_value(Context& c, const toml::node& node, uint64_t& out) { return read_unsigned(c, node, out, "u64"); }

// As a plain function this is preferred over the record-list template in config_read.cpp, which
// would otherwise match a list of strings too.
bool read_value(Context& c, const toml::node& node, std::vector<std::string>& out)
{
    auto array = node.as_array();
    if (!array)
        return invalid_type(c, node, "a sequence");
    out.clear();
    for (const auto& element : *array) {
        std::string text;
        if (!read_value(c, element, text))
            return false;
        out.push_back(std::move(text));
    }
    return true;
}


// Any TOML value as the equal JSON value. JSON has no non-finite numbers (they become null) and no
// dates (they become their TOML text).
nlohmann::json to_json(const toml::node& node)
{
    if (auto text = node.as_string())
        return text->get();
    if (auto integer = node.as_integer()) {
        int64_t number = integer->get();
        // Non-negative numbers are stored as unsigned, the type nlohmann's parser gives them, so 5
        // has the same JSON number type from either source.
        if (number < 0)
            return number;
        return static_cast<uint64_t>(number);
    }
    if (auto number = node.as_floating_point()) {
        double value = number->get();
        return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json();
    }
    if (auto flag = node.as_boolean())
        return flag->get();
    if (auto array = node.as_array()) {
        // Made as an explicit array, so an empty TOML array becomes [] and not null; the table
        // branch does the same for {}.
        auto out = nlohmann::json::array();
        for (const auto& element : *array)
            out.push_back(to_json(element));
        return out;
    }
    if (auto table = node.as_table()) {
        auto out = nlohmann::json::object();
        for (auto&& [key, value] : *table)
            out[std::string(key.str())] = to_json(value);
        return out;
    }
    return date_text(node);
}

bool read_value(Context&, const toml::node& node, nlohmann::json& out)
{
    out = to_json(node);
    return true;
}

std::string error_report(std::string_view text, const toml::source_region& where, std::string_view message)
{
    // A node without a source position has line and column 0. Raising both to 1 keeps `column - 1`
    // below from wrapping around.
    size_t line_number = std::max<size_t>(where.begin.line, 1);
    size_t column = std::max<size_t>(where.begin.column, 1);
    std::string_view line_text;
    size_t start = 0;
    for (size_t n = 1; n < line_number && start != std::string_view::npos; ++n) {
        start = text.find('\n', start);
        if (start != std::string_view::npos)
            ++start;
    }
    if (start != std::string_view::npos && start <= text.size()) {
        line_text = text.substr(start);
        line_text = line_text.substr(0, line_text.find('\n'));
        if (!line_text.empty() && line_text.back() == '\r')
            line_text.remove_suffix(1);
    }
    size_t line_length = utf8_columns(line_text);
    // The end column is exclusive: columns 8 to 11 on one line give three carets. A region over
    // several lines is marked to the end of its first line, so column 8 in a line of 10 characters
    // gives 10 + 1 - 8 = 3. Otherwise one caret remains, even past the end of the line.
    size_t width = 1;
    if (where.end.line == where.begin.line) {
        if (where.end.column > where.begin.column)
            width = where.end.column - where.begin.column;
    } else if (line_length + 1 > column) {
        width = line_length + 1 - column;
    }

    std::string number = std::to_string(line_number);
    std::string gutter(number.size(), ' ');
    std::string out = "TOML parse error at line " + number + ", column " + std::to_string(column) + "\n";
    out += gutter + " |\n";
    out += number + " | " + utf8_lossy(line_text) + "\n";
    out += gutter + " | " + std::string(column - 1, ' ') + std::string(width, '^') + "\n";
    out += message;
    out += '\n';
    return out;
}

}  // namespace trv::config_toml
