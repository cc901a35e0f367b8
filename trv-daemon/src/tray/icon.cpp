#include "tray/icon.hpp"

#include <memory>
#include <stb_image.h>

// The icon file is assembled into the program's read-only data; CMake rebuilds this unit when it changes.
asm(".section .rodata\n"
    ".balign 16\n"
    "trv_tray_icon_png_start:\n"
    ".incbin \"" TRV_ASSETS_DIR "/tray-icon.png\"\n"
    "trv_tray_icon_png_end:\n"
    ".previous\n");
extern "C" const char trv_tray_icon_png_start[];
extern "C" const char trv_tray_icon_png_end[];

namespace trv {

std::string_view tray_icon_png()
{
    return { trv_tray_icon_png_start, static_cast<size_t>(trv_tray_icon_png_end - trv_tray_icon_png_start) };
}

std::vector<TrayPixmap> tray_pixmaps_from_png(std::string_view png)
{
    int width = 0;
    int height = 0;
    int channels = 0;
    std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(png.data()), static_cast<int>(png.size()), &width, &height,
            &channels, 4),
        stbi_image_free);
    if (!pixels)
        return {};
    TrayPixmap pixmap { .width = width, .height = height };
    size_t count = size_t(width) * size_t(height);
    pixmap.bytes.resize(count * 4);
    for (size_t i = 0; i < count; ++i) {
        const stbi_uc* rgba = pixels.get() + i * 4;
        uint8_t alpha = rgba[3];
        pixmap.bytes[i * 4] = static_cast<char>(alpha);
        for (int c = 0; c < 3; ++c)
            pixmap.bytes[i * 4 + 1 + c] = static_cast<char>(premultiply(rgba[c], alpha));
    }
    return { std::move(pixmap) };
}

}  // namespace trv
