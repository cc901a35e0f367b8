/*
 * Reduces a frame to one 64-bit number and tells from it whether the frame differs from the last
 * one presented. draw_data_fingerprint feeds the surface, the display values and then each draw
 * list into a Fingerprint in a fixed order; PresentedFrame keeps just the resulting number. Equal
 * numbers mean the frame is skipped, so whatever can change the pixels without changing the draw
 * lists has to come in through FrameSurface.
 */
#include "gui/presented_frame.hpp"

#include <imgui.h>

#include <bit>
#include <cstring>

namespace trv {

namespace {

// A 64-bit running hash fed eight bytes at a time (a multiply-rotate mix); not for adversaries, only for
// telling two frames of the same window apart.
class Fingerprint {
public:
    void add(uint64_t word)
    {
        // The multiplication carries bits upwards only, so the rotation brings the high ones back
        // down for the next word. The increment keeps a zero state from staying zero while zero
        // words follow.
        m_state = std::rotl((m_state ^ word) * k_multiplier, 29) + k_increment;
    }
    void add_bytes(const void* data, size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        // The size goes in first because the tail is padded with zeros: the bytes 1 2 3 and 1 2 3
        // 0 give the same tail word but differ in size.
        add(size);
        for (; size >= 8; bytes += 8, size -= 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes, 8);
            add(word);
        }
        // An empty buffer ends here with only its size added, so its possibly null pointer is not
        // copied from.
        if (size == 0)
            return;
        uint64_t tail = 0;
        std::memcpy(&tail, bytes, size);
        add(tail);
    }
    // Works on the bit pattern, so 0.0 and -0.0 count as different; that costs at most a redundant
    // frame.
    void add_float(float value) { add(std::bit_cast<uint32_t>(value)); }
    uint64_t value() const { return m_state ^ (m_state >> 31); }

private:
    static constexpr uint64_t k_multiplier = 0x9E3779B97F4A7C15ull;
    static constexpr uint64_t k_increment = 0xD6E8FEB86659FD93ull;
    uint64_t m_state = 0x243F6A8885A308D3ull;
};

void add_command(Fingerprint& print, const ImDrawCmd& command)
{
    for (float edge : { command.ClipRect.x, command.ClipRect.y, command.ClipRect.z, command.ClipRect.w })
        print.add_float(edge);
    print.add(reinterpret_cast<uintptr_t>(command.TextureId));
    print.add(uint64_t { command.VtxOffset } << 32 | command.IdxOffset);
    print.add(command.ElemCount);
    print.add(reinterpret_cast<uintptr_t>(command.UserCallback));
    print.add(reinterpret_cast<uintptr_t>(command.UserCallbackData));
}

}  // namespace

uint64_t draw_data_fingerprint(const ImDrawData& data, const FrameSurface& surface)
{
    Fingerprint print;
    // The cast to uint32_t comes first, as a negative height widened directly would spread its
    // sign bits over the width's half.
    print.add(uint64_t(uint32_t(surface.framebuffer_width)) << 32 | uint32_t(surface.framebuffer_height));
    print.add(surface.texture_uploads);
    for (float value : { data.DisplayPos.x, data.DisplayPos.y, data.DisplaySize.x, data.DisplaySize.y, data.FramebufferScale.x,
             data.FramebufferScale.y })
        print.add_float(value);
    print.add(uint64_t(data.CmdListsCount));
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        print.add_bytes(list.VtxBuffer.Data, size_t(list.VtxBuffer.Size) * sizeof(ImDrawVert));
        print.add_bytes(list.IdxBuffer.Data, size_t(list.IdxBuffer.Size) * sizeof(ImDrawIdx));
        print.add(uint64_t(list.CmdBuffer.Size));
        for (const ImDrawCmd& command : list.CmdBuffer)
            add_command(print, command);
    }
    return print.value();
}

bool PresentedFrame::needs_present(uint64_t fingerprint)
{
    // An empty optional equals no number, so the first frame and the one after `invalidate` pass
    // whatever their fingerprint.
    if (m_last == fingerprint)
        return false;
    // Recorded before the caller has drawn anything: a caller that gets true and then does not
    // present must call `invalidate`, or the same frame is skipped next time.
    m_last = fingerprint;
    return true;
}

}  // namespace trv
