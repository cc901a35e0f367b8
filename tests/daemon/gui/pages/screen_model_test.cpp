#include "gui/pages/screen_model.hpp"

#include "gui/app.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

MonitorStatus reported(std::string output)
{
    return MonitorStatus { .mode = MonitorMode::Mirror, .position = MonitorPosition::Left, .backend = MonitorBackend::X11,
        .output = std::move(output), .width = 1920, .height = 1080, .fps = 24, .quality = 60 };
}

TEST(ScreenForm, FilledOnceFromTheStatusThenKeepsTheUsersEdits)
{
    GuiApp app;
    app.screen_step = 2;
    app.screen_preset = 3;
    EXPECT_TRUE(load_screen_form_once(app, reported("")));
    EXPECT_EQ(app.screen_mode, MonitorMode::Mirror);
    EXPECT_EQ(app.screen_position, MonitorPosition::Left);
    EXPECT_EQ(app.screen_backend, MonitorBackend::X11);
    EXPECT_EQ(app.screen_output, "") << "an empty output stays the automatic choice";
    EXPECT_EQ(std::make_tuple(app.screen_width, app.screen_height, app.screen_fps, app.screen_quality),
        std::make_tuple(1920u, 1080u, 24u, uint8_t(60)));
    EXPECT_EQ(std::make_pair(app.screen_step, app.screen_preset), std::make_pair(uint64_t(2), uint64_t(3))) << "step and preset untouched";

    app.screen_width = 1000;
    MonitorStatus later = reported("HDMI-1");
    later.width = 640;
    EXPECT_FALSE(load_screen_form_once(app, later));
    EXPECT_EQ(app.screen_width, 1000u);
    EXPECT_EQ(app.screen_output, "");
}

TEST(ScreenForm, StepsPresetsAndBounds)
{
    EXPECT_FALSE(screen_has_back(0));
    EXPECT_TRUE(screen_has_next(0));
    EXPECT_TRUE(screen_has_next(2));
    EXPECT_FALSE(screen_has_next(3)) << "the last step has no next";
    EXPECT_TRUE(screen_has_back(3));
    EXPECT_TRUE(screen_has_next(3 - 1)) << "back from the last step shows next again";

    GuiApp app;
    pick_screen_preset(app, 2);
    EXPECT_EQ(std::make_tuple(app.screen_preset, app.screen_width, app.screen_height), std::make_tuple(uint64_t(2), 2560u, 1440u));
    pick_screen_preset(app, 4);
    EXPECT_EQ(app.screen_preset, 2u) << "no such preset";
    app.screen_width = 1280;
    app.screen_height = 800;  // typed by hand: the marker stays on qhd, the size is still the recommended one
    EXPECT_EQ(app.screen_preset, 2u);
    EXPECT_TRUE(screen_size_recommended(app.screen_width, app.screen_height));
    EXPECT_FALSE(screen_size_recommended(1280, 801));

    EXPECT_EQ(clamp_to(k_screen_width_range, 100), 320u);
    EXPECT_EQ(clamp_to(k_screen_width_range, 5000), 3840u);
    EXPECT_EQ(clamp_to(k_screen_height_range, -4), 240u);
    EXPECT_EQ(clamp_to(k_screen_fps_range, 31), 30u);
    EXPECT_EQ(clamp_to(k_screen_quality_range, 96), 95u);
}

TEST(ScreenReadiness, BlockFollowsModeMechanismAndNiri)
{
    struct Case {
        const char* name;
        MonitorMode mode;
        MonitorBackend backend;
        bool niri;
        ReadinessBlock block;
    };
    const Case cases[] = {
        { "auto on niri", MonitorMode::Extend, MonitorBackend::Auto, true, ReadinessBlock::Niri },
        { "auto elsewhere", MonitorMode::Extend, MonitorBackend::Auto, false, ReadinessBlock::Vkms },
        { "vkms on niri", MonitorMode::Extend, MonitorBackend::Vkms, true, ReadinessBlock::Vkms },
        { "niri virtual without niri", MonitorMode::Extend, MonitorBackend::NiriVirtual, false, ReadinessBlock::Niri },
        { "another mechanism", MonitorMode::Extend, MonitorBackend::Hyprland, false, ReadinessBlock::None },
        { "mirror", MonitorMode::Mirror, MonitorBackend::Vkms, false, ReadinessBlock::None },
        { "mirror on niri", MonitorMode::Mirror, MonitorBackend::Auto, true, ReadinessBlock::None },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readiness_block(c.mode, c.backend, c.niri), c.block);
    }

    MonitorStatus status { .output = "Virtual-1" };
    status.vkms = true;
    auto pills = vkms_readiness_pills(status);
    EXPECT_EQ(std::string(pills[0].ru), "vkms в ядре");
    std::vector<bool> ready;
    for (const auto& pill : pills)
        ready.push_back(pill.ready);
    EXPECT_EQ(ready, (std::vector<bool> { true, false, true, false }));
}

TEST(ScreenTexts, SummaryLiveLineAndOutputs)
{
    EXPECT_EQ(screen_summary(Language::Russian, MonitorMode::Extend, 1280, 800, 15, MonitorBackend::Vkms, MonitorPosition::Right),
        "дополнительный монитор · 1280×800 · 15 fps · vkms · Справа");
    EXPECT_EQ(screen_summary(Language::English, MonitorMode::Mirror, 1920, 1080, 30, MonitorBackend::Mirror, MonitorPosition::Left),
        "screen mirror · 1920×1080 · 30 fps · mirror") << "a mirror has no position";
    MonitorStatus live { .width = 1280, .height = 800, .fps = 15, .quality = 75, .frame_age_ms = 35, .frames = 420 };
    EXPECT_EQ(screen_live_line(Language::English, live), "1280×800 · 15 fps · jpeg 75 · 420 frames · 35 ms");
    EXPECT_EQ(screen_live_line(Language::Russian, live), "1280×800 · 15 fps · jpeg 75 · 420 кадров · 35 мс");
    EXPECT_EQ(output_choice_label(OutputInfo { .name = "screen", .width = 1920, .height = 1080 }), "screen · 1920×1080");
    EXPECT_STREQ(screen_position_label(Language::English, MonitorPosition::Auto), "Auto");
}

TEST(ScreenPreview, WidthCappedAndRatioBounded)
{
    struct Case {
        const char* name;
        float available;
        uint32_t width, height;
        float shown_width, shown_height;
    };
    const Case cases[] = {
        { "deck size in a wide page", 1000, 1280, 800, 720, 450 },
        { "narrow page", 400, 1920, 1080, 400, 225 },
        { "height 0 counts as 1", 720, 1280, 0, 720, 720.0f / 1280 },
        { "a tall picture is drawn at most 5 times as high as wide", 100, 100, 1000, 100, 500 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewSize size = screen_preview_size(c.available, c.width, c.height);
        EXPECT_FLOAT_EQ(size.width, c.shown_width);
        EXPECT_FLOAT_EQ(size.height, c.shown_height);
    }
}

}  // namespace
}  // namespace trv
