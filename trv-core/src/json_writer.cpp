/*
 * Appends compact JSON text to a string piece by piece. One flag records whether the next item
 * needs a comma: values and closing brackets set it, opening brackets and keys clear it. Nesting
 * needs no stack, because a closed container is itself a finished value of its parent. The writer
 * does not check structure, so callers must pair begins with ends and put a key before each object
 * member.
 */
#include "trv/json_writer.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace trv {

void json_escape_str(std::string& out, std::string_view text)
{
    static constexpr char k_hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += k_hex[byte >> 4];
                out += k_hex[byte & 0x0F];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void JsonWriter::separate()
{
    if (m_need_comma)
        m_out += ',';
}

JsonWriter& JsonWriter::begin_object()
{
    separate();
    m_out += '{';
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::end_object()
{
    m_out += '}';
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::begin_array()
{
    separate();
    m_out += '[';
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::end_array()
{
    m_out += ']';
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name)
{
    separate();
    json_escape_str(m_out, name);
    m_out += ':';
    m_need_comma = false;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text)
{
    separate();
    json_escape_str(m_out, text);
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::value(bool flag)
{
    separate();
    m_out += flag ? "true" : "false";
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t number)
{
    separate();
    m_out += std::to_string(number);
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number)
{
    separate();
    m_out += std::to_string(number);
    m_need_comma = true;
    return *this;
}

namespace {

// Templated so a float gets its own shortest round-trip digits: 0.1f prints as 0.1, not as the
// longer digits of its double value.
template<typename Float>
void append_float(std::string& out, Float number)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    std::string_view text(buffer, static_cast<size_t>(result.ptr - buffer));
    out += text;
    // Keep a float recognisable as one ("1.0", not "1").
    if (text.find_first_of(".eEn") == std::string_view::npos)
        out += ".0";
}

}  // namespace

JsonWriter& JsonWriter::value(float number)
{
    separate();
    append_float(m_out, number);
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::value(double number)
{
    separate();
    append_float(m_out, number);
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::null()
{
    separate();
    m_out += "null";
    m_need_comma = true;
    return *this;
}

JsonWriter& JsonWriter::value(const nlohmann::json& generic) { return raw(dump_json(generic)); }

// The text is inserted unchecked and must be one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json)
{
    separate();
    m_out += json;
    m_need_comma = true;
    return *this;
}

std::string dump_json(const nlohmann::json& value)
{
    // Invalid UTF-8 inside strings is replaced with U+FFFD; the default handler would throw.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace trv
