// Leaving a repeated frame undrawn: a fingerprint of a frame's draw data and the record of the one last
// presented. A frame whose fingerprint equals the presented one would put the same pixels on screen, so
// the window neither renders nor swaps it; the screen keeps showing the presented frame. UI thread only.
#pragma once

#include <cstdint>
#include <optional>

struct ImDrawData;

namespace trv {

// What decides the pixels besides the draw lists.
struct FrameSurface {
    int framebuffer_width = 0;
    int framebuffer_height = 0;
    uint64_t texture_uploads = 0;  // a texture drawn under the same name may hold a new picture
};

// Covers every draw list's vertices, indices and commands (clip rectangle, texture, offsets, count,
// callback), the display position, size and scale, and the surface.
uint64_t draw_data_fingerprint(const ImDrawData& data, const FrameSurface& surface);

class PresentedFrame {
public:
    // True when the frame must be rendered and swapped: the first one, the first after `invalidate`, or
    // one that differs from the last presented; a true answer records the frame as presented.
    bool needs_present(uint64_t fingerprint);
    // The window's pixels were lost (exposed, shown again): the next frame is drawn whatever it holds.
    void invalidate() { m_last.reset(); }

private:
    std::optional<uint64_t> m_last;
};

}  // namespace trv
