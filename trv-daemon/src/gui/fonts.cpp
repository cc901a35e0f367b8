/*
 * Embeds the font files and the window icon in the program, bakes each listed family and size into
 * the ImGui atlas, and finds the baked face nearest to a requested size. install_fonts records the
 * atlas's font pointers in g_faces, font searches that table, and clear_fonts empties it. The
 * pointers belong to the atlas, so the table has to be cleared or rebuilt whenever the atlas is.
 */
#include "gui/fonts.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <vector>

// The files are assembled into the program's read-only data; CMake rebuilds this unit when one changes.
#define TRV_EMBED(name, file)                                                                                  \
    asm(".section .rodata\n.balign 16\n" #name "_start:\n.incbin \"" TRV_ASSETS_DIR "/" file "\"\n" #name    \
        "_end:\n.byte 0\n.previous\n");                                                                        \
    extern "C" const char name##_start[];                                                                      \
    extern "C" const char name##_end[];

// The _end label stands before the trailing zero byte, so end minus start is the exact file size
// and the zero is not part of the view.
TRV_EMBED(trv_font_archivo, "fonts/archivo-semibold.ttf")
TRV_EMBED(trv_font_inter, "fonts/inter-semibold-extra.otf")
TRV_EMBED(trv_font_jetbrains, "fonts/jetbrains-mono-regular.ttf")
TRV_EMBED(trv_font_material, "fonts/material-symbols.ttf")
TRV_EMBED(trv_window_icon, "window-icon.png")

namespace trv {

namespace {

std::string_view embedded(const char* start, const char* end)
{
    return { start, static_cast<size_t>(end - start) };
}

struct Face {
    FontFamily family;
    float size;
    ImFont* font = nullptr;
};

// Every size a page, bar or widget asks for; 14 first: the default text style.
constexpr float k_proportional_sizes[] = { 14, 25, 22, 19, 18, 16, 15, 13.5f, 13, 12.5f, 12, 11.5f, 11 };
constexpr float k_monospace_sizes[] = { 12.5f, 18, 12, 11, 10.5f };
constexpr float k_spaced_sizes[] = { 10.5f };
constexpr float k_material_sizes[] = { 16, 18, 20, 24 };

// Latin, Latin-1, Latin Extended-A/B, general punctuation, arrows; Cyrillic comes from Inter.
constexpr ImWchar k_archivo_ranges[] = { 0x0020, 0x024F, 0x2000, 0x206F, 0x20AC, 0x20AC, 0x2190, 0x21FF, 0 };
// Ranges are inclusive first/last pairs closed by 0. Where these overlap Archivo's (0x2000–0x206F,
// 0x2190–0x21FF), a merge keeps the glyph already present, so Inter fills only the gaps. ImGui
// keeps the pointer to such an array, so it must live as long as the atlas does.
constexpr ImWchar k_inter_ranges[] = { 0x0400, 0x052F, 0x2000, 0x206F, 0x2116, 0x2116, 0x2190, 0x21FF, 0 };
constexpr ImWchar k_mono_ranges[] = { 0x0020, 0x024F, 0x0400, 0x052F, 0x2000, 0x206F, 0x2190, 0x21FF, 0 };
constexpr ImWchar k_material_ranges[] = { 0xE000, 0xF8FF, 0 };

std::vector<Face> g_faces;

ImFontConfig borrowed(float size)
{
    ImFontConfig config;
    // Left at its default of true, the atlas would take over this pointer and later try to free
    // read-only program data.
    config.FontDataOwnedByAtlas = false;  // the data lives in the program image
    config.OversampleH = 2;
    config.OversampleV = 1;
    config.SizePixels = size;
    return config;
}

ImFont* add(ImFontAtlas& atlas, std::string_view data, float size, const ImWchar* ranges, ImFontConfig config)
{
    return atlas.AddFontFromMemoryTTF(const_cast<char*>(data.data()), static_cast<int>(data.size()), size, &config, ranges);
}

// MergeMode adds glyphs to the font added last, so Inter must directly follow the Archivo call of
// the same size; the returned face then holds both.
ImFont* add_text_face(ImFontAtlas& atlas, float size)
{
    ImFont* face = add(atlas, archivo_font_data(), size, k_archivo_ranges, borrowed(size));
    ImFontConfig merge = borrowed(size);
    merge.MergeMode = true;
    add(atlas, inter_font_data(), size, k_inter_ranges, merge);
    return face;
}

}  // namespace

std::string_view archivo_font_data() { return embedded(trv_font_archivo_start, trv_font_archivo_end); }
std::string_view inter_font_data() { return embedded(trv_font_inter_start, trv_font_inter_end); }
std::string_view jetbrains_font_data() { return embedded(trv_font_jetbrains_start, trv_font_jetbrains_end); }
std::string_view material_font_data() { return embedded(trv_font_material_start, trv_font_material_end); }
std::string_view window_icon_png() { return embedded(trv_window_icon_start, trv_window_icon_end); }

void install_fonts(ImFontAtlas& atlas)
{
    // The table goes first, because Clear frees the fonts it points to. Starting empty also lets a
    // second call rebuild the set instead of appending to it.
    g_faces.clear();
    atlas.Clear();
    for (float size : k_proportional_sizes)
        g_faces.push_back({ FontFamily::Proportional, size, add_text_face(atlas, size) });
    for (float size : k_monospace_sizes)
        g_faces.push_back({ FontFamily::Monospace, size,
            add(atlas, jetbrains_font_data(), size, k_mono_ranges, borrowed(size)) });
    for (float size : k_spaced_sizes) {
        ImFontConfig config = borrowed(size);
        config.GlyphExtraSpacing = ImVec2(1.4f, 0);
        g_faces.push_back({ FontFamily::MonospaceSpaced, size,
            add(atlas, jetbrains_font_data(), size, k_mono_ranges, config) });
    }
    for (float size : k_material_sizes) {
        // The icon font opens the face and the text fonts merge into it, so one pushed font can
        // draw an icon and its label together.
        ImFont* face = add(atlas, material_font_data(), size, k_material_ranges, borrowed(size));
        ImFontConfig merge = borrowed(size);
        merge.MergeMode = true;
        add(atlas, archivo_font_data(), size, k_archivo_ranges, merge);
        add(atlas, inter_font_data(), size, k_inter_ranges, merge);
        g_faces.push_back({ FontFamily::Material, size, face });
    }
    atlas.TexDesiredWidth = 1024;
    atlas.Build();
}

void clear_fonts()
{
    g_faces.clear();
}

ImFont* font(FontFamily family, float size)
{
    ImFont* best = nullptr;
    float best_distance = 0;
    for (const Face& face : g_faces) {
        float distance = std::fabs(face.size - size);
        // The strict comparison keeps the earlier entry on a tie: Material 17 is 1 away from both
        // 16 and 18 and yields 16. Monospace 15 yields 12.5 (2.5 away) rather than 18 (3 away).
        if (face.family == family && (!best || distance < best_distance)) {
            best = face.font;
            best_distance = distance;
        }
    }
    return best ? best : ImGui::GetFont();
}

}  // namespace trv
