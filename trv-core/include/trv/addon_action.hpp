// How a manifest holds the action of a tile or of a daemon action: one adapter between the manifest's
// reader and writer and the action model, so the manifest code never depends on the model's form.
// Until the model is in place the action is kept as its checked JSON value. Pure; any thread.
#pragma once

#include "trv/result.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trv {

struct ManifestAction {
    nlohmann::json value = { { "kind", "none" } };  // an object with a known "kind"
};

// The value of an "action" key: an object or an array whose kind names one of the fifteen kinds.
Result<ManifestAction> read_manifest_action(const nlohmann::json& value);
// The action as the manifest writer lays it out: "kind" first.
nlohmann::ordered_json manifest_action_json(const ManifestAction& action);
// "none", "shell", ...
std::string manifest_action_kind(const ManifestAction& action);

}  // namespace trv
