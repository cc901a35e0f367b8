// Pictures for the window's previews: the extra screen's newest frame and the deck's newest upload,
// decoded from JPEG into RGBA and kept as OpenGL textures. The deck's picture comes from a paired
// client, so the header is read first and a picture above the size limit is a decode failure: a small
// upload cannot make the UI thread allocate gigabytes. UI thread only (the GL context is current there).
#pragma once

#include "gui/app.hpp"
#include "gui/preview_texture.hpp"
#include "trv/image.hpp"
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

// The longer side to decode a picture at when its preview is drawn `drawn_side` pixels long on its longer
// side: the picture's own, halved up to three times, whichever lies nearest (by ratio) to the drawn
// side. libjpeg-turbo halves while it decodes at little cost (a 1280×800 frame decodes at 1/2 in about a
// third of the full-size time); its other scales (5/8, 3/4) run without SIMD and take about twice as long
// as a halving. 0 (the full size) while nothing has been drawn.
uint32_t preview_decode_side(ImageSize picture, uint32_t drawn_side);

// Decodes a JPEG whose sides are at most `max_side` pixels, reduced for a preview drawn `drawn_side`
// pixels long on its longer side (0: at full size).
Result<PreviewPicture> decode_jpeg_rgba(std::string_view jpeg, int max_side = k_max_preview_side, uint32_t drawn_side = 0);

// The largest picture side the GL context accepts, capped at k_max_preview_side.
int preview_side_limit();
// Creates the texture (when `texture` is none) or replaces its picture.
void upload_preview(std::optional<PreviewTexture>& texture, const PreviewPicture& image);
void release_preview(std::optional<PreviewTexture>& texture);
// How many pictures upload_preview has put into textures in this process: a texture keeps its name when
// its picture changes, so the window compares this count to know the screen needs a new frame.
uint64_t preview_uploads();

// Frame update steps: the extra screen's preview and the deck's picture.
void update_screen_preview(GuiApp& app);
void update_deck_preview(GuiApp& app);

}  // namespace trv
