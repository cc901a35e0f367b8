/*
 * Parses JSON while refusing repeated keys in chosen objects and nesting beyond a limit, and
 * converts single values to C++ types without coercion. RecordJsonChecker follows the library's
 * parse events with a stack of open containers, from which it builds the path handed to the
 * caller's test. Its faults travel as an exception through the library to parse_record_json, which
 * turns them into a Result.
 */
#include "parts/strict_json.hpp"

#include "trv/config_enums.hpp"

#include <nlohmann/json.hpp>
#include <set>

namespace trv {

namespace {

struct RecordJsonFault {
    std::string text;
};

// One open object or array. `name` is its place in the parent, `pending_key` the key read last,
// under which the next child opens; `keys` fills up in records alone.
struct Frame {
    bool is_object = false;
    bool is_record = false;
    std::string name;
    std::string pending_key;
    std::set<std::string, std::less<>> keys;
};

class RecordJsonChecker {
public:
    explicit RecordJsonChecker(const RecordPathTest& is_record)
        : m_is_record(is_record)
    {
    }

    bool operator()(int, nlohmann::json::parse_event_t event, nlohmann::json& parsed)
    {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
        case Event::object_start: push(true); break;
        case Event::array_start: push(false); break;
        case Event::object_end:
        case Event::array_end: m_stack.pop_back(); break;
        case Event::key: on_key(parsed.get_ref<const std::string&>()); break;
        case Event::value: break;
        }
        // True keeps the value. False would merely drop it and let parsing go on, which is why
        // faults are thrown.
        return true;
    }

private:
    void push(bool is_object)
    {
        // Arrays and objects count alike. The test precedes the push, so exactly
        // k_max_record_json_depth levels are allowed.
        if (m_stack.size() >= k_max_record_json_depth)
            throw RecordJsonFault { "recursion limit exceeded" };
        Frame frame;
        frame.is_object = is_object;
        if (!m_stack.empty())
            frame.name = m_stack.back().is_object ? m_stack.back().pending_key : std::string("[]");
        m_stack.push_back(std::move(frame));
        // Asked after the push, because path() must already include the new frame.
        if (is_object)
            m_stack.back().is_record = m_is_record(path());
    }

    JsonPath path() const
    {
        JsonPath result;
        // Starts at 1: the root has no name, so its path is empty.
        for (size_t i = 1; i < m_stack.size(); ++i)
            result.push_back(m_stack[i].name);
        return result;
    }

    void on_key(const std::string& key)
    {
        Frame& frame = m_stack.back();
        if (frame.is_record && !frame.keys.insert(key).second)
            throw RecordJsonFault { "duplicate field `" + key + "`" };
        frame.pending_key = key;
    }

    // A reference, so the test must outlive the checker; parse_record_json keeps both alive during
    // the parse.
    const RecordPathTest& m_is_record;
    std::vector<Frame> m_stack;
};

std::string invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

}  // namespace

Result<nlohmann::json> parse_record_json(std::string_view text, const RecordPathTest& is_record)
{
    RecordJsonChecker checker(is_record);
    try {
        // std::ref keeps the library working on this one checker instead of a copy.
        return nlohmann::json::parse(text.begin(), text.end(), std::ref(checker));
    } catch (const RecordJsonFault& fault) {
        return make_error(fault.text);
    } catch (const nlohmann::json::exception& error) {
        std::string text_of_error = error.what();
        // The library puts its own "[json.exception.parse_error.101] " in front of the description.
        if (auto end = text_of_error.find("] "); !text_of_error.empty() && text_of_error[0] == '[' && end != std::string::npos)
            text_of_error.erase(0, end + 2);
        return make_error(text_of_error);
    }
}

// Null is an error too, not an empty string.
Result<std::string> json_string_field(const nlohmann::json& value)
{
    if (!value.is_string())
        return make_error(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Result<bool> json_bool_field(const nlohmann::json& value)
{
    if (!value.is_boolean())
        return make_error(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Result<uint64_t> json_u64_field(const nlohmann::json& value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    // The library stores plain non-negative literals as unsigned, so this branch sees negatives,
    // and -0, which passes as 0. A literal with a fraction, such as 5.0, is a float and gets the
    // type error below.
    if (value.is_number_integer()) {
        int64_t number = value.get<int64_t>();
        if (number >= 0)
            return static_cast<uint64_t>(number);
        return make_error("invalid value: integer `" + std::to_string(number) + "`, expected u64");
    }
    return make_error(invalid_type(value, "u64"));
}

Result<uint8_t> json_u8_field(const nlohmann::json& value)
{
    if (value.is_number_integer()) {
        // Each signedness is compared in its own type: 255 passes, while 256 and -1 give the range
        // error.
        bool in_range = value.is_number_unsigned() ? value.get<uint64_t>() <= 255
                                                   : value.get<int64_t>() >= 0 && value.get<int64_t>() <= 255;
        if (in_range)
            return static_cast<uint8_t>(value.get<int64_t>());
        return make_error("invalid value: integer `" + value.dump() + "`, expected u8");
    }
    return make_error(invalid_type(value, "u8"));
}

}  // namespace trv
