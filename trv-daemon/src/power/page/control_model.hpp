// The control page apart from its drawing: which power buttons the window refuses, the search filter
// over the application list and the texts of an application row cut for display.
// Pure functions over values; any thread.
#pragma once

#include "apps/apps.hpp"
#include "power/lib/power_action.hpp"

#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_app_name_chars = 200;
constexpr size_t k_app_detail_chars = 40;

// The power row's buttons in their order, with their labels.
struct PowerButton {
    PowerAction action;
    const char* ru;
    const char* en;
};
extern const PowerButton k_power_buttons[5];

// What the control page keeps between frames: the application list, asked for once per window run, and
// the search text over it. UI thread only.
struct ControlPageState {
    AppList apps;
    std::string search;
    bool apps_loading = false;
    bool apps_requested = false;
};

// Restart and shut down are refused in the window whatever happens: only the deck, which asks the user
// to confirm, may run them.
bool power_refused_in_window(PowerAction action);

// The search field's text trimmed and lower-cased; empty matches every entry.
std::string app_search_query(std::string_view search);
// Whether the lower-cased name or comment contains the query (the id and the detail are not searched).
bool app_matches(const AppEntry& entry, std::string_view query);

std::string app_row_name(const AppEntry& entry);
// The scanner's "where · category" line, at most 40 characters.
std::string app_row_detail(const AppEntry& entry);

}  // namespace trv
