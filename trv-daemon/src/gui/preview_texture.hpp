// PreviewTexture: a texture of the window's UI context (an OpenGL texture name) that shows a preview
// picture; released with the GL context of the run. UI thread only.
#pragma once

#include <cstdint>

namespace trv {

struct PreviewTexture {
    uint32_t id = 0;
    int width = 0;
    int height = 0;
};

}  // namespace trv
