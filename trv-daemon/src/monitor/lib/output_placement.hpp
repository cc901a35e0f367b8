// Display outputs as the extra monitor sees them, and the pure decisions over them: which outputs are
// virtual, where a new output goes, which niri mode fits a size, and the hand-made setup hint per desktop.
// Plain functions of their arguments; no tool is run here.
#pragma once

#include "trv/config_enums.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

struct OutputInfo {
    std::string name;
    std::string description;
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // pixels
    float refresh = 60.0f;  // Hz
    int32_t x = 0;
    int32_t y = 0;
    float scale = 1.0f;
    bool primary = false;
    bool virtual_output = false;
    bool enabled = true;
};

// Names that virtual, headless and our own outputs carry, compared without ASCII case.
bool is_virtual_output(std::string_view name);

// Where a new output of that size goes beside the others, as (x, y).
std::pair<int32_t, int32_t> place_output(const std::vector<OutputInfo>& outputs, std::string_view name,
    uint32_t width, uint32_t height, MonitorPosition position);

// From the text of "niri msg --json outputs": the mode of that output closest to the wanted size (then
// closest to 60 Hz), as "1280x800@60.000"; none when the text or the output does not fit.
std::optional<std::string> pick_niri_mode(std::string_view outputs_json, const std::string& output, uint32_t width, uint32_t height);

// What the hint for niri needs to know of the running niri.
struct NiriFacts {
    bool virtual_outputs = false;     // "niri msg" can create virtual outputs
    std::optional<std::string> mode;  // the output's closest mode, when niri told it
};

struct OutputHintRequest {
    std::string_view compositor;
    std::string_view output;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;
    MonitorPosition position = MonitorPosition::Auto;
    const std::vector<OutputInfo>& outputs;
};

// The output the hint sets up: the one asked for, or "Virtual-1" for the whole screen and krfb.
std::string hint_output_name(std::string_view output);
// The setup lines for the desktop, at least 30 frames per second.
std::string output_hint_text(const OutputHintRequest& request, const NiriFacts& niri);

}  // namespace trv
