// The daemon actions of addons: the enabled and installed addon's action looked up by id, its
// placeholders filled from the addon's settings, and the action carried out by the feature that owns the
// operation. Runs on its caller's thread (a request or a window job); holds no lock while an action runs.
#pragma once

#include "actions/lib/action.hpp"
#include "trv/result.hpp"
#include "trv/templates.hpp"

#include <string>

namespace trv {

struct SharedState;

// "{name}: {result}" and one log line "Аддон {name}: {action id} -> {result}"; a failure logs nothing.
Result<std::string> run_addon_action(SharedState& state, const std::string& addon_id, const std::string& action_id);

// Carries out one action whose placeholders are still in its texts; `vars` fills them.
Result<std::string> perform_action(const Action& action, const TemplateVars& vars);

}  // namespace trv
