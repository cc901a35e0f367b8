// The extra monitor's lines in the compositors' configuration files: sway's "output" line, Hyprland's
// "monitor=" line and niri's "output" block, each rewritten as text in, text out. Pure; any thread.
// Callers check the output name (valid_output_name) first: it is written into the file as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

// The marker line put before a line that was appended rather than replaced.
constexpr std::string_view k_config_marker = "# torvaline: extra monitor";

// "output NAME mode WxH@RHz position X Y scale 1" (sway wants "Hz" after the rate).
std::string sway_output_line(std::string_view name, uint32_t width, uint32_t height, uint32_t fps, int32_t x, int32_t y);
// "NAME,WxH@FPS,XxY,1" (fps as asked, not raised).
std::string hyprland_layout_line(std::string_view name, uint32_t width, uint32_t height, uint32_t fps, int32_t x, int32_t y);
// The five-line block "output \"NAME\" {" … "}" without a final line break.
std::string niri_output_block(std::string_view name, std::string_view mode, int32_t x, int32_t y);

// `line` is the whole new line ("output …", "monitor=…").
// The first line for the output is replaced, later ones dropped; with none, the marker and the line are
// appended. Every line of the result ends with "\n".
std::string rewrite_sway_config(std::string_view text, std::string_view name, std::string_view line);
std::string rewrite_hyprland_config(std::string_view text, std::string_view name, std::string_view line);
// The output's block (found by brace depth, skipping comments and strings) is replaced; without a whole
// block the new one is appended after an empty line.
std::string rewrite_niri_config(std::string_view text, std::string_view name, std::string_view block);

}  // namespace trv
