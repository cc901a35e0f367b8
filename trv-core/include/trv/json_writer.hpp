// A compact JSON writer for reply records: keys come out in the order the code writes them (records keep
// their declaration order), strings escape only what JSON requires, and a 32-bit float prints as the
// shortest text that reads back as the same 32-bit value. Generic values (nlohmann::json) keep their own
// sorted key order and are appended whole.
#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace trv {

// Appends the text as a JSON string literal: quote and backslash escaped, \b \t \n \f \r short forms,
// other bytes below 0x20 as \u00xx; everything else (UTF-8, 0x7F) copied unchanged.
void json_escape_str(std::string& out, std::string_view text);

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
    JsonWriter& value(bool flag);
    JsonWriter& value(uint64_t number);
    JsonWriter& value(int64_t number);
    JsonWriter& value(uint32_t number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter& value(int32_t number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(uint16_t number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter& value(uint8_t number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter& value(float number);   // null when not finite
    JsonWriter& value(double number);  // null when not finite
    JsonWriter& null();
    // A generic JSON value, written compactly with its object keys in ascending byte order.
    JsonWriter& value(const nlohmann::json& generic);
    // Text that is already JSON.
    JsonWriter& raw(std::string_view json);

    template<typename T>
    JsonWriter& field(std::string_view name, const T& v)
    {
        key(name);
        return value(v);
    }

    const std::string& text() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    void separate();

    std::string m_out;
    bool m_need_comma = false;
};

// A generic value as compact JSON text; invalid UTF-8 inside is replaced rather than failing.
std::string dump_json(const nlohmann::json& value);

}  // namespace trv
