/*
 * Accepts a JSON action whose `kind` is one of the known names, keeps the whole object, and later
 * writes it back with `kind` first. Both functions that take a ManifestAction fetch `kind` with
 * at(), which throws when the key is absent, so they depend on the check made while reading.
 */
#include "trv/addon_action.hpp"

#include "trv/config_enums.hpp"
#include "trv/json_fields.hpp"

#include <algorithm>
#include <array>

namespace trv {

namespace {

constexpr std::array<std::string_view, 15> k_action_kinds = { "none", "shell", "launch", "volume", "volume_set", "mute",
    "brightness", "brightness_set", "media", "key", "page", "remote", "ha", "url", "http" };

}  // namespace

// FIXME: read each variant's own fields through the action model once it exists; only the kind is checked.
Result<ManifestAction> read_manifest_action(const nlohmann::json& value)
{
    if (!value.is_object())
        return make_error(json_invalid_type(value, "internally tagged enum Action"));
    auto kind = value.find("kind");
    if (kind == value.end())
        return make_error("missing field `kind`");
    std::string name = TRY(json_string_field(*kind));
    if (std::find(k_action_kinds.begin(), k_action_kinds.end(), name) == k_action_kinds.end())
        return make_error(unknown_variant_text(name, k_action_kinds));
    return ManifestAction { value };
}

nlohmann::ordered_json manifest_action_json(const ManifestAction& action)
{
    // ordered_json keeps insertion order, so `kind` is put in first and the loop skips it to avoid
    // writing it twice.
    nlohmann::ordered_json out;
    out["kind"] = action.value.at("kind");
    for (const auto& [key, member] : action.value.items()) {
        if (key != "kind")
            out[key] = nlohmann::ordered_json(member);
    }
    return out;
}

std::string manifest_action_kind(const ManifestAction& action) { return action.value.at("kind").get<std::string>(); }

}  // namespace trv
