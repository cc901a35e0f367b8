#include "gui/presented_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <functional>

namespace trv {
namespace {

// One draw list of a triangle and a quad under two commands, as ImGui::Render leaves it.
struct DrawFixture {
    ImDrawList list { nullptr };
    ImDrawList spare { nullptr };
    ImDrawList* lists[2] = { &list, &spare };
    ImDrawData data;
    FrameSurface surface { .framebuffer_width = 1180, .framebuffer_height = 790, .texture_uploads = 3 };

    DrawFixture()
    {
        for (int i = 0; i < 7; ++i)
            list.VtxBuffer.push_back(ImDrawVert { ImVec2(float(i * 10), float(i * 3)), ImVec2(0.25f * i, 0.5f), 0xFF204080u + unsigned(i) });
        for (int index : { 0, 1, 2, 3, 4, 5, 3, 5, 6 })
            list.IdxBuffer.push_back(static_cast<ImDrawIdx>(index));
        ImDrawCmd text;
        text.ClipRect = ImVec4(0, 0, 1180, 790);
        text.TextureId = reinterpret_cast<ImTextureID>(intptr_t { 1 });
        text.ElemCount = 3;
        ImDrawCmd picture = text;
        picture.ClipRect = ImVec4(214, 54, 934, 504);
        picture.TextureId = reinterpret_cast<ImTextureID>(intptr_t { 2 });
        picture.IdxOffset = 3;
        picture.ElemCount = 6;
        list.CmdBuffer.push_back(text);
        list.CmdBuffer.push_back(picture);
        data.Valid = true;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
        data.TotalVtxCount = list.VtxBuffer.Size;
        data.TotalIdxCount = list.IdxBuffer.Size;
        data.DisplaySize = ImVec2(1180, 790);
        data.FramebufferScale = ImVec2(1, 1);
    }
    uint64_t fingerprint() const { return draw_data_fingerprint(data, surface); }
};

TEST(PresentedFrame, AnyChangeToWhatIsDrawnIsANewFrame)
{
    struct Case {
        const char* name;
        std::function<void(DrawFixture&)> change;
    };
    const Case cases[] = {
        { "a vertex moves", [](DrawFixture& f) { f.list.VtxBuffer[4].pos.y += 1; } },
        { "a vertex changes colour", [](DrawFixture& f) { f.list.VtxBuffer[6].col ^= 0x100; } },
        { "a glyph's atlas place", [](DrawFixture& f) { f.list.VtxBuffer[0].uv.x += 0.001f; } },
        { "a vertex more", [](DrawFixture& f) { f.list.VtxBuffer.push_back(f.list.VtxBuffer[0]); } },
        { "an index", [](DrawFixture& f) { f.list.IdxBuffer[8] = 4; } },
        { "a clip rectangle", [](DrawFixture& f) { f.list.CmdBuffer[1].ClipRect.w -= 1; } },
        { "a texture", [](DrawFixture& f) { f.list.CmdBuffer[1].TextureId = reinterpret_cast<ImTextureID>(intptr_t { 9 }); } },
        { "an element count", [](DrawFixture& f) { f.list.CmdBuffer[1].ElemCount = 3; } },
        { "an index offset", [](DrawFixture& f) { f.list.CmdBuffer[1].IdxOffset = 0; } },
        { "a vertex offset", [](DrawFixture& f) { f.list.CmdBuffer[1].VtxOffset = 1; } },
        { "a command more", [](DrawFixture& f) { f.list.CmdBuffer.push_back(f.list.CmdBuffer[0]); } },
        { "an empty list more", [](DrawFixture& f) { f.data.CmdListsCount = 2; } },
        { "the display size", [](DrawFixture& f) { f.data.DisplaySize.x = 1181; } },
        { "the display position", [](DrawFixture& f) { f.data.DisplayPos.y = 1; } },
        { "the framebuffer scale", [](DrawFixture& f) { f.data.FramebufferScale = ImVec2(2, 2); } },
        { "the framebuffer's size", [](DrawFixture& f) { f.surface.framebuffer_height = 791; } },
        { "a picture uploaded into a texture of the same name", [](DrawFixture& f) { ++f.surface.texture_uploads; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawFixture fixture;
        PresentedFrame presented;
        uint64_t before = fixture.fingerprint();
        EXPECT_TRUE(presented.needs_present(before)) << "the first frame";
        EXPECT_FALSE(presented.needs_present(fixture.fingerprint())) << "the same frame again";
        c.change(fixture);
        EXPECT_NE(fixture.fingerprint(), before);
        EXPECT_TRUE(presented.needs_present(fixture.fingerprint()));
        EXPECT_FALSE(presented.needs_present(fixture.fingerprint()));
    }
}

TEST(PresentedFrame, EqualDrawDataIsSkippedWhereverItsBuffersLie)
{
    DrawFixture first;
    DrawFixture second;  // the same content at other addresses, as every frame rebuilds its lists
    second.list.VtxBuffer.reserve(1000);
    ASSERT_NE(first.list.VtxBuffer.Data, second.list.VtxBuffer.Data);
    PresentedFrame presented;
    EXPECT_TRUE(presented.needs_present(first.fingerprint()));
    EXPECT_FALSE(presented.needs_present(second.fingerprint()));
}

TEST(PresentedFrame, ComparesWithTheLastPresentedFrameAndRedrawsAfterLostPixels)
{
    DrawFixture a;
    DrawFixture b;
    b.surface.framebuffer_width = 920;  // a resize
    PresentedFrame presented;
    EXPECT_TRUE(presented.needs_present(a.fingerprint()));
    EXPECT_TRUE(presented.needs_present(b.fingerprint()));
    EXPECT_TRUE(presented.needs_present(a.fingerprint())) << "back to an earlier frame is a change on screen";
    presented.invalidate();
    EXPECT_TRUE(presented.needs_present(a.fingerprint())) << "the screen lost the frame";
    EXPECT_FALSE(presented.needs_present(a.fingerprint()));
}

}  // namespace
}  // namespace trv
