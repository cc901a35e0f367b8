/*
 * Picks one of the two constant palettes and converts its premultiplied colours to the forms ImGui
 * takes, both converters going through one shared undo step.
 */
#include "gui/theme/palette.hpp"

#include <imgui.h>

#include <cmath>

namespace trv {

const ThemePalette& palette_for(bool dark)
{
    return dark ? k_dark_palette : k_light_palette;
}

Rgba unpremultiplied(Rgba colour)
{
    if (colour.a == 0)
        return k_transparent;
    auto undo = [alpha = colour.a](uint8_t channel) {
        // Half of alpha is added to round to nearest: channel 139 at alpha 150 gives 35520 / 150 =
        // 236. A channel larger than its alpha would pass 255, hence the clamp.
        int value = (channel * 255 + alpha / 2) / alpha;
        return static_cast<uint8_t>(value > 255 ? 255 : value);
    };
    return { undo(colour.r), undo(colour.g), undo(colour.b), colour.a };
}

Rgba scaled(Rgba colour, float factor)
{
    auto scale = [factor](uint8_t channel) { return static_cast<uint8_t>(std::lround(channel * factor)); };
    return { scale(colour.r), scale(colour.g), scale(colour.b), scale(colour.a) };
}

ImVec4 to_imgui(Rgba colour)
{
    Rgba straight = unpremultiplied(colour);
    return { straight.r / 255.0f, straight.g / 255.0f, straight.b / 255.0f, straight.a / 255.0f };
}

uint32_t to_imgui_u32(Rgba colour)
{
    Rgba straight = unpremultiplied(colour);
    return IM_COL32(straight.r, straight.g, straight.b, straight.a);
}

}  // namespace trv
