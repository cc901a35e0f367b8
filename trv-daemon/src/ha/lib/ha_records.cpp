/*
 * Turns parsed JSON into typed records for service calls, connection changes, presets and
 * categories. Each record type has a table of field rules; one generic reader walks it for both
 * the object and the array form, and a list reader applies a reader to each element. Nested lists
 * go back through the same functions. The first failure ends the whole read, so a caller gets
 * either a complete result or one error text.
 */
#include "ha/lib/ha_client.hpp"

#include "trv/config_enums.hpp"

namespace trv {

namespace {

std::string invalid_type(const nlohmann::json& value, std::string_view expected)
{
    return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

// One row per field: its key, whether it must be present, and a function that checks and stores
// the value. Row order matters: it is the field's position in the array form and decides which
// error is reported first.
template<typename Record>
struct FieldRule {
    std::string_view key;
    bool required;
    Result<void> (*read)(Record& record, const nlohmann::json& value);
};

Result<std::string> read_text(const nlohmann::json& value)
{
    if (!value.is_string())
        return make_error(invalid_type(value, "a string"));
    return value.get<std::string>();
}

// A record as an object (unknown keys ignored) or as an array of its values in field order; absent
// optional fields keep the record's defaults.
template<typename Record, size_t N>
Result<Record> read_record(const nlohmann::json& value, const FieldRule<Record> (&rules)[N], std::string_view name)
{
    Record record;
    if (value.is_array()) {
        // N is the table's size, so the longest array accepted follows the rules by itself:
        // HaPresetAction has three rules, and an array of four values fails with "invalid length
        // 4".
        if (value.size() > N)
            return make_error("invalid length " + std::to_string(value.size()) + ", expected " + std::string(name));
        // Walks the rules rather than the values, so a required field past the array's end is
        // noticed. A HaPreset given as ["a1"] fills id, then fails at name with "invalid length
        // 1"; ["a1", "Evening"] passes and leaves icon and actions at their defaults.
        for (size_t i = 0; i < N; ++i) {
            if (i < value.size())
                TRY_VOID(rules[i].read(record, value[i]));
            else if (rules[i].required)
                return make_error("invalid length " + std::to_string(value.size()) + ", expected " + std::string(name));
        }
        return record;
    }
    if (!value.is_object())
        return make_error(invalid_type(value, name));
    for (const auto& rule : rules) {
        auto found = value.find(rule.key);
        // A key present with null does not count as absent: its rule still runs, so null fails for
        // a text field, even an optional one, while data and target accept it.
        if (found != value.end())
            TRY_VOID(rule.read(record, *found));
        else if (rule.required)
            return make_error("missing field `" + std::string(rule.key) + "`");
    }
    return record;
}

template<typename Record>
Result<std::vector<Record>> read_list(const nlohmann::json& list, Result<Record> (*read)(const nlohmann::json&))
{
    if (!list.is_array())
        return make_error(invalid_type(list, "a sequence"));
    std::vector<Record> records;
    records.reserve(list.size());
    // Order and duplicates are kept; the error of a bad element does not say which position it
    // had.
    for (const auto& element : list)
        records.push_back(TRY(read(element)));
    return records;
}

Result<std::vector<std::string>> read_texts(const nlohmann::json& list)
{
    return read_list<std::string>(list, read_text);
}

Result<HaPresetAction> read_action(const nlohmann::json& value)
{
    // The lambdas capture nothing, which lets them convert to FieldRule's plain function pointers
    // and the table be constexpr.
    static constexpr FieldRule<HaPresetAction> k_rules[] = {
        { "entity_id", true, [](HaPresetAction& r, const nlohmann::json& v) -> Result<void> { r.entity_id = TRY(read_text(v)); return {}; } },
        { "service", false, [](HaPresetAction& r, const nlohmann::json& v) -> Result<void> { r.service = TRY(read_text(v)); return {}; } },
        { "data", false, [](HaPresetAction& r, const nlohmann::json& v) -> Result<void> { r.data = v; return {}; } },
    };
    return read_record(value, k_rules, "struct HaPresetAction");
}

Result<HaPreset> read_preset(const nlohmann::json& value)
{
    static constexpr FieldRule<HaPreset> k_rules[] = {
        { "id", true, [](HaPreset& r, const nlohmann::json& v) -> Result<void> { r.id = TRY(read_text(v)); return {}; } },
        { "name", true, [](HaPreset& r, const nlohmann::json& v) -> Result<void> { r.name = TRY(read_text(v)); return {}; } },
        { "icon", false, [](HaPreset& r, const nlohmann::json& v) -> Result<void> { r.icon = TRY(read_text(v)); return {}; } },
        { "actions", false, [](HaPreset& r, const nlohmann::json& v) -> Result<void> { r.actions = TRY(read_list<HaPresetAction>(v, read_action)); return {}; } },
    };
    return read_record(value, k_rules, "struct HaPreset");
}

Result<HaCategory> read_category(const nlohmann::json& value)
{
    static constexpr FieldRule<HaCategory> k_rules[] = {
        { "id", true, [](HaCategory& r, const nlohmann::json& v) -> Result<void> { r.id = TRY(read_text(v)); return {}; } },
        { "name", true, [](HaCategory& r, const nlohmann::json& v) -> Result<void> { r.name = TRY(read_text(v)); return {}; } },
        { "entities", false, [](HaCategory& r, const nlohmann::json& v) -> Result<void> { r.entities = TRY(read_texts(v)); return {}; } },
    };
    return read_record(value, k_rules, "struct HaCategory");
}

}  // namespace

// Checks shape and types only: blank ids, refused services and lists above the limits pass
// through, and normalize_ha_preset_list deals with those.
Result<std::vector<HaPreset>> read_ha_presets(const nlohmann::json& list)
{
    return read_list<HaPreset>(list, read_preset);
}

Result<std::vector<HaCategory>> read_ha_categories(const nlohmann::json& list)
{
    return read_list<HaCategory>(list, read_category);
}

// Any JSON type is accepted for data and target here; ha_service_body later ignores whichever is
// not an object.
Result<HaCall> read_ha_call(const nlohmann::json& value)
{
    static constexpr FieldRule<HaCall> k_rules[] = {
        { "domain", true, [](HaCall& r, const nlohmann::json& v) -> Result<void> { r.domain = TRY(read_text(v)); return {}; } },
        { "service", true, [](HaCall& r, const nlohmann::json& v) -> Result<void> { r.service = TRY(read_text(v)); return {}; } },
        { "data", false, [](HaCall& r, const nlohmann::json& v) -> Result<void> { r.data = v; return {}; } },
        { "target", false, [](HaCall& r, const nlohmann::json& v) -> Result<void> { r.target = v; return {}; } },
    };
    return read_record(value, k_rules, "struct HaCall");
}

Result<HaConfigRequest> read_ha_config_request(const nlohmann::json& value)
{
    static constexpr FieldRule<HaConfigRequest> k_rules[] = {
        { "url", true, [](HaConfigRequest& r, const nlohmann::json& v) -> Result<void> { r.url = TRY(read_text(v)); return {}; } },
        { "token", true, [](HaConfigRequest& r, const nlohmann::json& v) -> Result<void> { r.token = TRY(read_text(v)); return {}; } },
        { "favorites", false, [](HaConfigRequest& r, const nlohmann::json& v) -> Result<void> { r.favorites = TRY(read_texts(v)); return {}; } },
    };
    return read_record(value, k_rules, "struct HaConfigRequest");
}

}  // namespace trv
