// The five power actions a deck may ask for, the names that select them, the name written to the event
// log and the text a successful action answers with. Constant data and pure functions; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace trv {

enum class PowerAction { Lock, Suspend, Reboot, PowerOff, ScreenOff };

// Trimmed and ASCII-lower-cased, then one of the accepted names exactly ("sleep", "power_off", ...).
std::optional<PowerAction> parse_power_action(std::string_view text);
std::string_view power_log_name(PowerAction action);
std::string_view power_success_text(PowerAction action);

}  // namespace trv
