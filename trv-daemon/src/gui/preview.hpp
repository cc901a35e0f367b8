// Pictures for the window's previews: the extra screen's newest frame and the deck's newest upload,
// decoded from JPEG into RGBA and kept as OpenGL textures. The deck's picture comes from a paired
// client, so the header is read first and a picture above the size limit is a decode failure: a small
// upload cannot make the UI thread allocate gigabytes. UI thread only (the GL context is current there).
#pragma once

#include "gui/app.hpp"
#include "gui/preview_texture.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace trv {

constexpr int k_max_preview_side = 4096;

struct PreviewPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // width × height × 4
};

// Decodes a JPEG whose sides are at most `max_side` pixels.
Result<PreviewPicture> decode_jpeg_rgba(std::string_view jpeg, int max_side = k_max_preview_side);

// The largest picture side the GL context accepts, capped at k_max_preview_side.
int preview_side_limit();
// Creates the texture (when `texture` is none) or replaces its picture.
void upload_preview(std::optional<PreviewTexture>& texture, const PreviewPicture& image);
void release_preview(std::optional<PreviewTexture>& texture);

// Frame update steps: the extra screen's preview and the deck's picture.
void update_screen_preview(GuiApp& app);
void update_deck_preview(GuiApp& app);

}  // namespace trv
