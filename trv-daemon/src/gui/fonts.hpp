// The window's fonts: Archivo (with Inter merged in for Cyrillic, punctuation and arrows), JetBrains
// Mono and the Material Symbols subset, all built into the program. ImGui 1.86 has no run-time font
// sizes, so every (family, size) the window draws is baked into the atlas of a run; `font` picks the
// baked face nearest in size. UI thread only: the face table belongs to the current window run.
#pragma once

#include <string_view>

struct ImFont;
struct ImFontAtlas;

namespace trv {

enum class FontFamily {
    Proportional,
    Monospace,
    MonospaceSpaced,  // monospace with 1.4 px letter spacing (captions)
    Material,         // icon glyphs, with Archivo for the text beside them
};

// Bakes every face into `atlas` and makes it the table `font` reads; the proportional 14 pt face
// becomes the atlas's first (default) font.
void install_fonts(ImFontAtlas& atlas);
// Forgets the faces (the atlas is going away).
void clear_fonts();
// The baked face of `family` closest to `size`; the atlas's default font when none is installed.
ImFont* font(FontFamily family, float size);

// The built-in font files and the window icon.
std::string_view archivo_font_data();
std::string_view inter_font_data();
std::string_view jetbrains_font_data();
std::string_view material_font_data();
std::string_view window_icon_png();

}  // namespace trv
