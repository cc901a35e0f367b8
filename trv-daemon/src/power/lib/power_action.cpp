/*
 * Turns the text of a power request into an action, and an action into its log name and success
 * text, all from one constant table. Parsing searches the accepted names row by row, while the two
 * lookups index the table directly by the action's value.
 */
#include "power/lib/power_action.hpp"

#include "trv/text.hpp"

namespace trv {

namespace {

struct PowerNames {
    PowerAction action;
    std::string_view log_name;
    std::string_view success_text;
    std::string_view accepted[3];  // empty slots unused
};

// Rows must stand in the order of the PowerAction enumerators, because names_of uses the value as
// an index: Reboot is 2 and finds the third row.
constexpr PowerNames k_power_names[] = {
    { PowerAction::Lock, "lock", "заблокировано", { "lock" } },
    { PowerAction::Suspend, "sleep", "сон", { "sleep", "suspend" } },
    { PowerAction::Reboot, "reboot", "перезагрузка", { "reboot", "restart" } },
    { PowerAction::PowerOff, "shutdown", "выключение", { "shutdown", "poweroff", "power_off" } },
    { PowerAction::ScreenOff, "screen_off", "экран выключен", { "screen_off", "monitor_off", "display_off" } },
};

const PowerNames& names_of(PowerAction action) { return k_power_names[static_cast<size_t>(action)]; }

}  // namespace

std::optional<PowerAction> parse_power_action(std::string_view text)
{
    auto name = ascii_lower(trim(text));
    // Unused accepted slots are empty views, so without this check blank text would equal the
    // second slot of the first row and select Lock.
    if (name.empty())
        return std::nullopt;
    for (const auto& entry : k_power_names) {
        for (auto accepted : entry.accepted) {
            if (name == accepted)
                return entry.action;
        }
    }
    return std::nullopt;
}

std::string_view power_log_name(PowerAction action) { return names_of(action).log_name; }

std::string_view power_success_text(PowerAction action) { return names_of(action).success_text; }

}  // namespace trv
