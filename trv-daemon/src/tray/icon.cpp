/*
 * Embeds the tray PNG in the program and converts PNG data to the pixel layout that tray hosts
 * read.
 */
#include "tray/icon.hpp"

#include "trv/image.hpp"

// The icon file is assembled into the program's read-only data; CMake rebuilds this unit when it changes.
asm(".section .rodata\n"
    ".balign 16\n"
    "trv_tray_icon_png_start:\n"
    ".incbin \"" TRV_ASSETS_DIR "/tray-icon.png\"\n"
    "trv_tray_icon_png_end:\n"
    ".previous\n");
// Declared as arrays because the labels' own addresses are the data's bounds; extern "C" keeps the
// names equal to the assembler labels.
extern "C" const char trv_tray_icon_png_start[];
extern "C" const char trv_tray_icon_png_end[];

namespace trv {

std::string_view tray_icon_png()
{
    return { trv_tray_icon_png_start, static_cast<size_t>(trv_tray_icon_png_end - trv_tray_icon_png_start) };
}

std::vector<TrayPixmap> tray_pixmaps_from_png(std::string_view png)
{
    auto image = decode_image_rgba(png);
    if (!image.ok())
        return {};
    TrayPixmap pixmap { .width = static_cast<int>(image->width), .height = static_cast<int>(image->height) };
    // Widened to size_t first, so the product is not computed in a narrower type.
    size_t count = size_t { image->width } * image->height;
    pixmap.bytes.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        // The source order is RGBA, the target ARGB. Half-transparent red (255, 0, 0, 128) becomes
        // 128, 128, 0, 0.
        const uint8_t* rgba = image->pixels.data() + i * 4;
        uint8_t alpha = rgba[3];
        pixmap.bytes[i * 4] = static_cast<char>(alpha);
        for (int c = 0; c < 3; ++c)
            pixmap.bytes[i * 4 + 1 + c] = static_cast<char>(premultiply(rgba[c], alpha));
    }
    return { std::move(pixmap) };
}

}  // namespace trv
