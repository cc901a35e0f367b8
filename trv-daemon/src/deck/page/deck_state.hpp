// DeckPageState: what the steam deck page keeps between frames: whether it watches the deck's screen,
// the newest picture as a texture, and whether that picture fills the window. UI thread only.
#pragma once

#include "gui/preview_texture.hpp"

#include <cstdint>
#include <optional>

namespace trv {

struct DeckPageState {
    std::optional<PreviewTexture> texture;  // the deck's newest upload
    uint64_t frame_seen = 0;  // the upload counter the texture shows
    bool watch = false;
    bool fullscreen = false;
};

}  // namespace trv
