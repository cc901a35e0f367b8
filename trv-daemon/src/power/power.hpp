// Power actions carried out with the first suitable desktop or system tool, looked up on every call.
// Stateless; runs on the caller's thread and returns once the tools it started have exited.
#pragma once

#include "power/lib/power_action.hpp"
#include "trv/result.hpp"

#include <string>

namespace trv {

// The action's success text, or the failure text of the tool that decided it.
Result<std::string> power_action(PowerAction action);

}  // namespace trv
