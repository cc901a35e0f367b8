// Placeholder templates ("{name}" filled from a map) and the small list and map edits of the addon
// settings. Pure functions; list edits run under the configuration lock of their caller.
#pragma once

#include <map>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

using TemplateVars = std::map<std::string, std::string, std::less<>>;
// Each addon's settings: setting key to JSON value, both levels in ascending byte order.
using AddonSettings = std::map<std::string, nlohmann::json>;
using AddonValues = std::map<std::string, AddonSettings>;

std::string render_template(std::string_view text, const TemplateVars& vars);
nlohmann::json render_template_value(const nlohmann::json& value, const TemplateVars& vars);

// Adds the text when absent (flag true) or removes every copy of it (flag false).
void set_in_list(std::vector<std::string>& list, const std::string& text, bool present);
void add_store_link(std::vector<std::string>& repos, std::string_view link);
void remove_store_link(std::vector<std::string>& repos, std::string_view link);
// The stored value, or null when the addon or the key is absent.
nlohmann::json addon_setting_value(const AddonValues& values, const std::string& addon_id, const std::string& key);

}  // namespace trv
