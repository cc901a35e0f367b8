// The placeholders of an addon's daemon actions: its settings as texts under "{key}" and
// "{settings.key}", and their filling into a shell command, where each value is quoted for the place its
// placeholder stands so that it stays one literal word. Pure functions; any thread.
#pragma once

#include "trv/templates.hpp"

#include <string>
#include <string_view>

namespace trv {

// null → "", a string → itself, any other value → its compact JSON text; each under the key and under
// "settings." + key.
TemplateVars placeholder_map(const AddonSettings& settings);

// render_template for text that `sh -c` will read. Outside quotes a value becomes '…'; inside '…' its
// ' is written '\''; inside "…" its $ ` " \ get a backslash. Unknown placeholders stay as written.
std::string render_shell_template(std::string_view command, const TemplateVars& vars);

}  // namespace trv
