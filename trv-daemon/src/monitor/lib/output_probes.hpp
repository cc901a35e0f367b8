// Readers of the desktops' output listings (niri, Hyprland, sway, KDE, xrandr) into OutputInfo records,
// the geometry lookups over a list, and the check every output name passes before it reaches a command
// or a compositor file. Pure functions of their text; any thread.
#pragma once

#include "monitor/lib/output_placement.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Each reader takes the tool's standard output. Text that is not JSON fails with the reader's text, JSON
// of the wrong shape with "<tool>: неожиданный JSON"; a field of the wrong type counts as absent.
Result<std::vector<OutputInfo>> parse_niri_outputs(std::string_view text);      // niri msg --json outputs
Result<std::vector<OutputInfo>> parse_hyprland_outputs(std::string_view text);  // hyprctl -j monitors
Result<std::vector<OutputInfo>> parse_sway_outputs(std::string_view text);      // swaymsg -t get_outputs -r
Result<std::vector<OutputInfo>> parse_kde_outputs(std::string_view text);       // kscreen-doctor -j
std::vector<OutputInfo> parse_xrandr_outputs(std::string_view text);            // xrandr --query

struct OutputGeometry {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const OutputGeometry&) const = default;
};

// An xrandr geometry word such as "1920x1080+0+0" or "1280x800+-1280+0"; none when it is not one.
std::optional<OutputGeometry> parse_xrandr_geometry(std::string_view word);

// Where the named output (else the first) lies; a zero side counts as 1; an empty list: 1280x800 at 0,0.
OutputGeometry output_geometry(const std::vector<OutputInfo>& outputs, std::string_view name);

// niri reports a logical width above 0 for that output in "niri msg --json outputs".
bool niri_output_active_in(std::string_view outputs_json, const std::string& name);

// Output names reach swaymsg (which splits commands at ";" and ","), hyprctl keywords, niri, kscreen-doctor
// and compositor files: ASCII letters, digits and "-_.:" only, not starting with "-", at most 64 bytes.
bool valid_output_name(std::string_view name);
// The refusal of a name that fails the check.
std::string invalid_output_name_text(std::string_view name);

}  // namespace trv
