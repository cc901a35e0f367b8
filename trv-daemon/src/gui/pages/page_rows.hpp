// Row layout shared by the pages' cards: widths of the kit's tags and buttons, continuing a row at a
// point (items laid out from a card's right edge leftwards), fixed gaps and one-line labels that never
// wrap. UI thread only, inside an ImGui frame; nothing is kept between frames.
#pragma once

#include "gui/fonts.hpp"
#include "gui/theme/palette.hpp"

#include <string_view>

namespace trv {

float text_width(FontFamily family, float size, std::string_view text);
// The width `outline_tag` takes for a text.
float tag_width(std::string_view text);
// The width an outlined or filled button takes for a label.
float outline_button_width(std::string_view text);
// The width `small_button` takes for a caption.
float small_button_width(std::string_view text);

// The right edge of the card's inner area, from the start of a row (card_frame sets the item width).
float row_right();
// Continues the current row at `x`, or right after the previous item when that is further right.
void continue_row_at(float x);
// A vertical space of `height` between items (the item spacing counted in).
void gap(float height);

// One line of plain text at a size and colour (never wrapped, never read as a format).
void plain_label(std::string_view text, float size, Rgba colour);
// A plain button whose caption is `small_text` in the colour; true when clicked.
bool small_button(std::string_view text, Rgba colour);

}  // namespace trv
