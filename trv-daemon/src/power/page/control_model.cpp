/*
 * Holds the control page's decisions and texts as plain functions, so the drawing code only asks
 * and displays. A search passes through app_search_query once, and the result is then given to
 * app_matches for each entry.
 */
#include "power/page/control_model.hpp"

#include "gui/sidebar.hpp"
#include "trv/text.hpp"

namespace trv {

const PowerButton k_power_buttons[5] = {
    { PowerAction::Lock, "заблокировать", "lock" },
    { PowerAction::Suspend, "сон", "sleep" },
    { PowerAction::Reboot, "перезагрузка", "restart" },
    { PowerAction::PowerOff, "выключить", "shut down" },
    { PowerAction::ScreenOff, "погасить экран", "screen off" },
};

bool power_refused_in_window(PowerAction action)
{
    return action == PowerAction::Reboot || action == PowerAction::PowerOff;
}

std::string app_search_query(std::string_view search)
{
    return unicode_lower(trim(search));
}

bool app_matches(const AppEntry& entry, std::string_view query)
{
    if (query.empty())
        return true;
    // Only the entry's side is lower-cased here, so the query must already be: "fire" finds
    // "Firefox", but "Fire" would not.
    return unicode_lower(entry.name).find(query) != std::string::npos
        || unicode_lower(entry.comment).find(query) != std::string::npos;
}

std::string app_row_name(const AppEntry& entry)
{
    return ellipsize(entry.name, k_app_name_chars);
}

std::string app_row_detail(const AppEntry& entry)
{
    return ellipsize(entry.source, k_app_detail_chars);
}

}  // namespace trv
