// The window's two colour sets. Colours are stored as the toolkit's premultiplied RGBA bytes; ImGui
// blends straight alpha, so every colour goes through `to_imgui` on its way to a draw call.
// Constants only: any thread may read them.
#pragma once

#include <cstdint>

struct ImVec4;

namespace trv {

struct Rgba {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 255;
    bool operator==(const Rgba&) const = default;
};

struct ThemePalette {
    Rgba bg;
    Rgba bg_inset;
    Rgba text;
    Rgba text_strong;
    Rgba text_muted;
    Rgba text_faint;
    Rgba border;
    Rgba border_strong;
    Rgba accent;
    Rgba link;
    Rgba primary_bg;
    Rgba primary_text;
    Rgba ok;
    Rgba warn;
    Rgba err;
    bool is_dark = true;
};

// `colour` at `alpha`, premultiplied channel by channel: round(channel × alpha / 255).
constexpr Rgba premultiplied(Rgba colour, uint8_t alpha)
{
    auto scale = [alpha](uint8_t channel) { return static_cast<uint8_t>((channel * alpha + 127) / 255); };
    return { scale(colour.r), scale(colour.g), scale(colour.b), alpha };
}

constexpr Rgba rgb(uint32_t hex)
{
    return { static_cast<uint8_t>(hex >> 16), static_cast<uint8_t>(hex >> 8), static_cast<uint8_t>(hex), 255 };
}

constexpr Rgba k_transparent { 0, 0, 0, 0 };

constexpr ThemePalette k_dark_palette {
    .bg = rgb(0x111214),
    .bg_inset = rgb(0x08090a),
    .text = rgb(0xeceae6),
    .text_strong = rgb(0xffffff),
    .text_muted = premultiplied(rgb(0xeceae6), 150),
    .text_faint = premultiplied(rgb(0xeceae6), 95),
    .border = premultiplied(rgb(0xeceae6), 36),
    .border_strong = premultiplied(rgb(0xeceae6), 100),
    .accent = rgb(0x3b82f6),
    .link = rgb(0x7fb0ff),
    .primary_bg = rgb(0xffffff),
    .primary_text = rgb(0x0b0b0c),
    .ok = rgb(0x34d3b0),
    .warn = rgb(0xffc24a),
    .err = rgb(0xff6159),
    .is_dark = true,
};

constexpr ThemePalette k_light_palette {
    .bg = rgb(0xf3f2ef),
    .bg_inset = rgb(0xe8e7e3),
    .text = rgb(0x121216),
    .text_strong = rgb(0x000000),
    .text_muted = premultiplied(rgb(0x121216), 160),
    .text_faint = premultiplied(rgb(0x121216), 110),
    .border = premultiplied(rgb(0x121216), 40),
    .border_strong = premultiplied(rgb(0x121216), 100),
    .accent = rgb(0x2f6fe4),
    .link = rgb(0x1a56c0),
    .primary_bg = rgb(0x121216),
    .primary_text = rgb(0xf3f2ef),
    .ok = rgb(0x0b7a64),
    .warn = rgb(0x8c5a00),
    .err = rgb(0xb42a20),
    .is_dark = false,
};

const ThemePalette& palette_for(bool dark);

// Undoes the premultiplication: the straight-alpha colour ImGui expects (a transparent colour stays
// transparent black).
Rgba unpremultiplied(Rgba colour);
// Each of the four premultiplied channels scaled by `factor`, rounded (the outline of a tag).
Rgba scaled(Rgba colour, float factor);
ImVec4 to_imgui(Rgba colour);
uint32_t to_imgui_u32(Rgba colour);

}  // namespace trv
