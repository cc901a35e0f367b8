// The widget kit every page, bar and the sidebar build their rows from: fixed-size text builders, a label
// pair, outlined and primary buttons, tags, status dots, a switch, a copy button and two formatters.
// Helpers keep nothing between frames except the switch's animation position (by widget id).
// UI thread only, inside an ImGui frame; the formatters are pure and usable anywhere.
#pragma once

#include "gui/fonts.hpp"
#include "gui/theme/palette.hpp"
#include "trv/config_enums.hpp"
#include "trv/i18n.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace trv {

// A text that carries its font and colour; placed later with `draw_styled`.
struct StyledText {
    std::string text;
    FontFamily family = FontFamily::Proportional;
    float size = 14;
    Rgba colour;
    bool wrap = false;
};

// The interaction result of one widget in this frame.
struct Interaction {
    bool clicked = false;
    bool hovered = false;
    bool changed = false;
};

// Lower case by the Unicode mapping of every character; a capital sigma that ends a word becomes ς.
std::string caption_case(std::string_view text);

StyledText small_text(std::string_view text, Rgba colour);
StyledText icon_text(std::string_view glyph, Rgba colour, float size);
// The icon at size + 3, a 10-point gap, then the text at `size`; drawn with `draw_icon_label`.
struct IconLabel {
    std::string glyph;
    std::string text;
    Rgba colour;
    float size = 13;
};
IconLabel icon_label_job(std::string_view glyph, std::string_view text, Rgba colour, float size);

// Places a styled text as one label (plain text, never a format string).
void draw_styled(const StyledText& text);
// The width and height an icon label takes, and drawing it at a position of the window's draw list.
float icon_label_width(const IconLabel& label);
void draw_icon_label(const IconLabel& label, float x, float y_bottom);

// A plain-text label in the font family and size, wrapping at the width available.
void wrapped_text(std::string_view text, FontFamily family, float size, Rgba colour);
void text_label(std::string_view text, Rgba colour);
void code_label(std::string_view text, Rgba colour);
void status_dot(Rgba colour, bool lit);
Interaction outline_tag(std::string_view text, Rgba colour);
Interaction toggle_switch(const char* id, bool& on, const ThemePalette& palette);
Interaction outline_button(std::string_view text, Rgba text_colour, Rgba border_colour);
Interaction primary_button(std::string_view text, Rgba fill, Rgba text_colour);
// A one-line text field of at most `cap` bytes (ImGui refuses typing past it); `masked` hides the
// characters and forbids copying them out. `width` 0 keeps the item width. True when the text changed.
bool text_field(const char* id, std::string& text, size_t cap, bool masked = false, float width = 0, const char* hint = nullptr);
// A selectable button as wide as its label; the selected one is filled with the accent colour inside a
// white 1 px stroke.
bool choice_button(std::string_view text, bool selected);
// The width choice_button takes for `text` in the current font.
float choice_button_width(std::string_view text);
void copy_button(Language language, std::string_view text, Rgba text_colour, Rgba border_colour);

// A small turning arc (a job is running), as tall as a line of text.
void spinner(Rgba colour);
// A plain button whose caption is small text in `colour`; true when clicked.
bool small_text_button(std::string_view text, Rgba colour);
// A low button in the current font, on the line's text baseline like ImGui's SmallButton, with room
// between the caption and its 1 px frame (SmallButton's frame touches the letters); true when clicked.
bool compact_button(const char* label);
// A rounded pill filled with `colour` at reduced strength, its small text in `colour`.
void pill_badge(std::string_view text, Rgba colour);
// A rounded choice chip (text size 12): the accent at 22 % strength with an accent outline when
// selected, else `idle_fill` with a faint outline and muted text. True when clicked.
bool choice_chip(std::string_view text, bool selected, Rgba idle_fill, const ThemePalette& palette);
// Keeps the next item of `width` on this row when it fits, else starts a new row (wrapping rows).
void same_line_if_fits(float width);

// The display name of a monitor backend in the window's language.
const char* backend_label(Language language, MonitorBackend backend);
// The age of a wall-clock timestamp (ms) as "12с", "3м", "5ч" or "2д"; "—" for 0. `now_ms` is the
// wall clock (0 when it reads before 1970).
std::string ago_text(uint64_t ts_ms, uint64_t now_ms);
std::string ago_text(uint64_t ts_ms);

}  // namespace trv
