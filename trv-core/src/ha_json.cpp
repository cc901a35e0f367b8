#include "ha_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace trv {

namespace {

struct JsonRefusal {
    std::string text;
};

// nlohmann's parser callback sees every container and key in document order; it keeps one key set per
// open record object (and an empty slot for every other container) to spot repeats.
class HaJsonGuard {
public:
    explicit HaJsonGuard(std::optional<int> record_depth) : m_record_depth(record_depth) {}

    bool operator()(int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed)
    {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start || event == Event::array_start) {
            if (depth >= k_ha_json_depth)
                throw JsonRefusal { "recursion limit exceeded" };
            bool record = event == Event::object_start && m_record_depth == depth;
            m_open.push_back(record ? std::optional<std::set<std::string>>(std::in_place) : std::nullopt);
        } else if (event == Event::object_end || event == Event::array_end) {
            m_open.pop_back();
        } else if (event == Event::key && !m_open.empty() && m_open.back()) {
            const auto& key = parsed.get_ref<const std::string&>();
            if (!m_open.back()->insert(key).second)
                throw JsonRefusal { "duplicate field `" + key + "`" };
        }
        return true;
    }

private:
    std::optional<int> m_record_depth;
    std::vector<std::optional<std::set<std::string>>> m_open;
};

}  // namespace

Result<nlohmann::json> parse_ha_json(std::string_view text, std::optional<int> record_depth)
{
    HaJsonGuard guard(record_depth);
    try {
        return nlohmann::json::parse(text.begin(), text.end(), std::ref(guard));
    } catch (const JsonRefusal& refusal) {
        return make_error(refusal.text);
    } catch (const nlohmann::json::exception& error) {
        // Without the library's "[json.exception.parse_error.101] " label.
        std::string_view what = error.what();
        if (auto end = what.find("] "); what.starts_with('[') && end != std::string_view::npos)
            what.remove_prefix(end + 2);
        return make_error(std::string(what));
    }
}

}  // namespace trv
