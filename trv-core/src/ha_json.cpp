#include "ha_json.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace trv {

namespace {

using Json = nlohmann::json;

// nlohmann's own DOM builder behind two checks it lacks: the nesting depth, and repeated keys inside the
// objects of the record level. Much faster than the parser-callback form for long entity lists.
class HaJsonSax {
public:
    HaJsonSax(Json& result, std::optional<int> record_depth) : m_dom(result, false), m_record_depth(record_depth) {}

    const std::string& error() const { return m_error; }

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return m_dom.number_float(value, text); }
    bool string(Json::string_t& value) { return m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_dom.binary(value); }

    bool start_object(size_t count) { return enter(true) && m_dom.start_object(count); }
    bool start_array(size_t count) { return enter(false) && m_dom.start_array(count); }
    bool end_object() { return leave() && m_dom.end_object(); }
    bool end_array() { return leave() && m_dom.end_array(); }

    bool key(Json::string_t& name)
    {
        if (m_in_record == static_cast<int>(m_depth)) {
            // Records hold a handful of keys: a linear search beats a set per record.
            if (std::find(m_record_keys.begin(), m_record_keys.end(), name) != m_record_keys.end()) {
                m_error = "duplicate field `" + name + "`";
                return false;
            }
            m_record_keys.push_back(name);
        }
        return m_dom.key(name);
    }

    bool parse_error(size_t, const std::string&, const nlohmann::detail::exception& fault)
    {
        // Without the library's "[json.exception.parse_error.101] " label.
        std::string_view what = fault.what();
        if (auto end = what.find("] "); what.starts_with('[') && end != std::string_view::npos)
            what.remove_prefix(end + 2);
        m_error = std::string(what);
        return false;
    }

private:
    bool enter(bool object)
    {
        if (m_depth >= static_cast<size_t>(k_ha_json_depth)) {
            m_error = "recursion limit exceeded";
            return false;
        }
        if (object && m_record_depth == static_cast<int>(m_depth)) {
            m_in_record = static_cast<int>(m_depth) + 1;
            m_record_keys.clear();
        }
        ++m_depth;
        return true;
    }

    bool leave()
    {
        if (m_in_record == static_cast<int>(m_depth))
            m_in_record = -1;
        --m_depth;
        return true;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    std::optional<int> m_record_depth;
    size_t m_depth = 0;
    int m_in_record = -1;  // the depth inside the open record object, -1 outside one
    std::vector<std::string> m_record_keys;
    std::string m_error;
};

}  // namespace

Result<nlohmann::json> parse_ha_json(std::string_view text, std::optional<int> record_depth)
{
    Json result;
    HaJsonSax sax(result, record_depth);
    try {
        if (!Json::sax_parse(text.begin(), text.end(), &sax))
            return make_error(sax.error());
    } catch (const std::exception& fault) {
        return make_error(fault.what());
    }
    return result;
}

}  // namespace trv
