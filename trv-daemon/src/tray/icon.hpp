// The tray icon: the built-in 64×64 PNG and its pixmap in the form status-notifier hosts read (ARGB32 in
// network byte order, colours premultiplied by alpha). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct TrayPixmap {
    int32_t width = 0;
    int32_t height = 0;
    std::string bytes;  // width × height × 4: alpha, red, green, blue per pixel, rows from the top
};

// ⌊c · a / 255⌋ without a division.
constexpr uint8_t premultiply(uint8_t c, uint8_t a)
{
    return static_cast<uint8_t>((uint32_t { c } * a * 32897u) >> 23);
}

// The PNG file built into the program.
std::string_view tray_icon_png();
// The pixmaps of a PNG: one, or none when it cannot be decoded.
std::vector<TrayPixmap> tray_pixmaps_from_png(std::string_view png);

}  // namespace trv
