// The window's flat look: square corners, 1-point strokes, no hover growth, every colour from the
// active palette. ImGui keeps one style per context, so "installing both looks" means rebuilding the
// style from the chosen palette; the frame update re-applies it only when the dark flag changes.
// UI thread only.
#pragma once

#include "gui/theme/palette.hpp"

struct ImFont;
struct ImGuiStyle;

namespace trv {

enum class TextStyle { Heading, Body, Button, Small, Monospace };

// The style ImGui draws with for one palette: colours, strokes, corners and the shared spacing.
ImGuiStyle build_visuals(const ThemePalette& palette);
// Item spacing 8 × 6, button padding 12 × 6 and a 30-point row height.
void set_text_styles(ImGuiStyle& style);
// Makes the current context draw with the dark or the light look.
void apply_theme(bool dark);
// The font of a text role: heading 22, body 14, button 13, small 11.5 (proportional), monospace 12.5.
ImFont* text_style_font(TextStyle style);

}  // namespace trv
