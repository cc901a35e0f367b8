// The addons page's rules without drawing: which installer a typed path goes to, how a setting's stored
// JSON value reads in each editor and what an editor stores back, and the edits of the `addons` section.
// Pure functions over values; any thread.
#pragma once

#include "addons/folder.hpp"
#include "gui/theme/palette.hpp"
#include "trv/config.hpp"

#include <filesystem>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// A text setting while its field is being typed in; stored once the field is left.
struct SettingEdit {
    std::string addon_id;
    std::string key;
    std::string text;
    bool edited = false;
};

enum class ImportKind { Folder, ThemeCss, ManifestFile, Archive, Unsupported };

// The typed path without surrounding blanks; "~/" at its start becomes `home` when one is given (a lone
// "~" or "~user" stays as typed).
std::filesystem::path expand_import_path(std::string_view typed, const char* home);
// A directory is always a folder install; a file goes by its extension, ASCII case ignored.
ImportKind import_kind(const std::filesystem::path& path, bool is_directory);
// The file name without its extension, or `fallback` when that is empty or not UTF-8.
std::string import_name(const std::filesystem::path& path, std::string_view fallback);

// The parts, each trimmed, the non-empty ones joined by " · ".
std::string join_trimmed(std::initializer_list<std::string_view> parts);
// version and scope, each trimmed, the non-empty ones joined by " · ".
std::string addon_details(const AddonSummary& addon);
// An action button's text: its label, else its id.
const std::string& action_caption(const AddonActionSummary& action);

// The value a settings row edits: the stored one for (addon, key) when present, else the field's default.
nlohmann::json setting_value(const AddonsCfg& addons, const std::string& addon_id, const AddonField& field);

bool setting_bool(const nlohmann::json& value);
double setting_number(const nlohmann::json& value);
std::string setting_text(const nlohmann::json& value);
bool choice_selected(const nlohmann::json& value, std::string_view option);

// A colour setting as straight RGBA: a text "#" + 3, 4, 6 or 8 hex digits of either case; any other
// text gives `accent`, a value that is not a text gives #3fd2ff.
Rgba setting_colour(const nlohmann::json& value, Rgba accent);
// The stored form of a picked colour: "#" and six lower-case hex digits, alpha dropped.
std::string colour_setting_text(float red, float green, float blue);

// The drag field's bounds: [min, max or the largest double] when min is given, else none at all.
struct NumberRange {
    double min = 0;
    double max = 0;
    bool bounded = false;
};
NumberRange number_range(const AddonField& field);

// The page's edits of the `addons` section.
void set_addon_enabled(AddonsCfg& addons, const std::string& id, bool enabled);
void set_addon_value(AddonsCfg& addons, const std::string& id, const std::string& key, nlohmann::json value);
// Removes the id from the enabled list and its whole entry of stored values.
void forget_addon(AddonsCfg& addons, const std::string& id);

}  // namespace trv
