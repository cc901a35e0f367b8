/*
 * Turns what the user typed or stored into what the addons page shows, and back. A typed path is
 * expanded, then classed by import_kind. For a settings row, setting_value picks the stored JSON
 * or the default, and the reader for the field's kind turns it into an editor's value, falling
 * back to a fixed result when the JSON type does not fit. The last functions change an AddonsCfg
 * in memory; saving it is the caller's part.
 */
#include "addons/page/addons_model.hpp"

#include "trv/templates.hpp"
#include "trv/text.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace trv {

namespace {

constexpr Rgba k_non_text_colour { 0x3f, 0xd2, 0xff, 0xff };

// Hex digits of the colour text after "#": 1 digit per channel doubled (#abc), or 2.
std::optional<Rgba> parse_hex_colour(std::string_view digits)
{
    // Other lengths, such as 5 or 7 digits, give 0 and are refused.
    size_t per_channel = (digits.size() == 3 || digits.size() == 4) ? 1 : (digits.size() == 6 || digits.size() == 8) ? 2 : 0;
    if (per_channel == 0)
        return std::nullopt;
    // Alpha starts opaque, and stays so for 3 or 6 digits, where the loop ends after three
    // channels.
    uint8_t channels[4] = { 0, 0, 0, 255 };
    for (size_t channel = 0; channel * per_channel < digits.size(); ++channel) {
        int value = 0;
        for (size_t i = 0; i < per_channel; ++i) {
            int digit = hex_digit_value(digits[channel * per_channel + i]);
            if (digit < 0)
                return std::nullopt;
            value = value * 16 + digit;
        }
        // Times 17 doubles a digit: "a" is 10 and becomes 170, which is 0xaa. With two digits "80"
        // is already 8 * 16 + 0 = 128.
        channels[channel] = static_cast<uint8_t>(per_channel == 1 ? value * 17 : value);
    }
    return Rgba { channels[0], channels[1], channels[2], channels[3] };
}

uint8_t channel_byte(float value)
{
    // Written as a negation so that NaN, which fails every comparison, also ends as 0 instead of
    // reaching the rounding.
    if (!(value > 0))
        return 0;
    if (value >= 1)
        return 255;
    return static_cast<uint8_t>(std::lround(value * 255));
}

}  // namespace

std::filesystem::path expand_import_path(std::string_view typed, const char* home)
{
    std::string_view text = trim(typed);
    // Both characters are cut off: with the slash left on, the right side would be an absolute
    // path and replace `home`. "~/a" with "/home/u" gives "/home/u/a".
    if (home && text.starts_with("~/"))
        return std::filesystem::path(home) / std::string(text.substr(2));
    return std::filesystem::path(std::string(text));
}

ImportKind import_kind(const std::filesystem::path& path, bool is_directory)
{
    if (is_directory)
        return ImportKind::Folder;
    std::string extension = path.extension().string();
    // A file named just ".css" ends here, since a name's leading dot starts no extension.
    if (extension.empty())
        return ImportKind::Unsupported;
    // The extension includes its dot, which is dropped: "Dark.CSS" gives "css". A name ending in a
    // bare dot leaves an empty text, which matches nothing below.
    extension = ascii_lower(std::string_view(extension).substr(1));
    if (extension == "css")
        return ImportKind::ThemeCss;
    if (extension == "json")
        return ImportKind::ManifestFile;
    if (extension == "trvaddon" || extension == "zip")
        return ImportKind::Archive;
    return ImportKind::Unsupported;
}

std::string import_name(const std::filesystem::path& path, std::string_view fallback)
{
    // Only the last extension goes: "a.b.zip" gives "a.b".
    std::string stem = path.stem().string();
    if (stem.empty() || !is_valid_utf8(stem))
        return std::string(fallback);
    return stem;
}

std::string join_trimmed(std::initializer_list<std::string_view> parts)
{
    std::string joined;
    for (std::string_view part : parts) {
        part = trim(part);
        if (part.empty())
            continue;
        if (!joined.empty())
            joined += " · ";
        joined += part;
    }
    return joined;
}

std::string addon_details(const AddonSummary& addon)
{
    return join_trimmed({ addon.version, addon.scope });
}

// The result refers into `action` and must not outlive it.
const std::string& action_caption(const AddonActionSummary& action)
{
    return action.label.empty() ? action.id : action.label;
}

nlohmann::json setting_value(const AddonsCfg& addons, const std::string& addon_id, const AddonField& field)
{
    auto addon = addons.values.find(addon_id);
    if (addon != addons.values.end()) {
        auto stored = addon->second.find(field.key);
        // A stored value wins even if its type no longer suits the field; the readers below cope
        // with that.
        if (stored != addon->second.end())
            return stored->second;
    }
    return field.default_value;
}

// Nothing is converted: the number 1 or the text "true" reads as off.
bool setting_bool(const nlohmann::json& value)
{
    return value.is_boolean() && value.get<bool>();
}

double setting_number(const nlohmann::json& value)
{
    return value.is_number() ? value.get<double>() : 0.0;
}

std::string setting_text(const nlohmann::json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

bool choice_selected(const nlohmann::json& value, std::string_view option)
{
    return value.is_string() && value.get_ref<const std::string&>() == option;
}

Rgba setting_colour(const nlohmann::json& value, Rgba accent)
{
    if (!value.is_string())
        return k_non_text_colour;
    std::string_view text = value.get_ref<const std::string&>();
    if (!text.starts_with('#'))
        return accent;
    return parse_hex_colour(text.substr(1)).value_or(accent);
}

std::string colour_setting_text(float red, float green, float blue)
{
    // Exactly "#", six digits and the terminator; channel_byte keeps each channel within two
    // digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", channel_byte(red), channel_byte(green), channel_byte(blue));
    return text;
}

NumberRange number_range(const AddonField& field)
{
    if (!field.min)
        return {};
    // A min of 1 without a max gives [1, largest double]. A max without a min never gets here and
    // bounds nothing.
    return { *field.min, field.max.value_or(std::numeric_limits<double>::max()), true };
}

void set_addon_enabled(AddonsCfg& addons, const std::string& id, bool enabled)
{
    set_in_list(addons.enabled, id, enabled);
}

void set_addon_value(AddonsCfg& addons, const std::string& id, const std::string& key, nlohmann::json value)
{
    // Creates the addon's entry and the key when they are missing, and overwrites an older value.
    addons.values[id][key] = std::move(value);
}

void forget_addon(AddonsCfg& addons, const std::string& id)
{
    set_in_list(addons.enabled, id, false);
    addons.values.erase(id);
}

}  // namespace trv
