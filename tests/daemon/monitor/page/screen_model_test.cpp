/*
 * Tests the logic behind the screen page without drawing anything. follow_screen_settings copies
 * the daemon's reported status into the form, but steps back as soon as the user has edited
 * something, until the status matches the form again. The other tests cover moving between steps,
 * presets, which readiness block to show, the summary texts in two languages and the size of the
 * preview. The page state is a plain struct, so the tests edit its fields directly, as a form
 * would.
 */
#include "monitor/page/screen_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// The values are chosen to differ from the 1280x800, 15 fps and quality 75 of an idle monitor, so
// a field that was not copied shows up in the comparison. The output varies by test.
MonitorStatus reported(std::string output)
{
    return MonitorStatus { .mode = MonitorMode::Mirror, .position = MonitorPosition::Left, .backend = MonitorBackend::X11,
        .output = std::move(output), .width = 1920, .height = 1080, .fps = 24, .quality = 60 };
}

TEST(ScreenForm, FilledFromTheStatusThenKeepsTheUsersEdits)
{
    ScreenPageState page;
    page.step = ScreenStep::Capture;
    page.preset = 3;
    // True means that the form was filled from the status. Step and preset belong to the page and
    // not to the status, so filling must leave them alone.
    EXPECT_TRUE(follow_screen_settings(page, reported("")));
    EXPECT_EQ(page.settings.mode, MonitorMode::Mirror);
    EXPECT_EQ(page.settings.position, MonitorPosition::Left);
    EXPECT_EQ(page.settings.backend, MonitorBackend::X11);
    EXPECT_EQ(page.settings.output, "") << "an empty output stays the automatic choice";
    EXPECT_EQ(std::make_tuple(page.settings.width, page.settings.height, page.settings.fps, page.settings.quality),
        std::make_tuple(1920u, 1080u, 24u, uint8_t(60)));
    EXPECT_EQ(page.step, ScreenStep::Capture) << "step untouched";
    EXPECT_EQ(page.preset, 3u) << "preset untouched";

    // One edited field is enough to hold back the whole form: the later status differs in output
    // as well, and that is not taken over either.
    page.settings.width = 1000;
    MonitorStatus later = reported("HDMI-1");
    later.width = 640;
    EXPECT_FALSE(follow_screen_settings(page, later));
    EXPECT_EQ(page.settings.width, 1000u);
    EXPECT_EQ(page.settings.output, "");
}

// Settings changed elsewhere (the API, a start from the wizard or the deck) show in a form the user has
// not changed; once the user's changes are applied, the form follows again.
TEST(ScreenForm, FollowsSettingsChangedElsewhereWhileUntouched)
{
    ScreenPageState page;
    follow_screen_settings(page, reported(""));
    MonitorStatus elsewhere = reported("HDMI-1");
    elsewhere.width = 2560;
    EXPECT_TRUE(follow_screen_settings(page, elsewhere));
    EXPECT_EQ(page.settings.width, 2560u);
    EXPECT_EQ(page.settings.output, "HDMI-1");
    // The return value reports a change of the form and not just that it is untouched, so
    // repeating the same status gives false.
    EXPECT_FALSE(follow_screen_settings(page, elsewhere)) << "nothing new: nothing filled";

    page.settings.fps = 30;  // the user's change, sent by a start
    MonitorStatus started = elsewhere;
    started.fps = 30;
    // The status now equals the edited form, so there is nothing to copy and the result is false.
    // The call still matters: it makes these settings the new point of comparison. Without it the
    // next status would find an edited form and be ignored.
    EXPECT_FALSE(follow_screen_settings(page, started));
    MonitorStatus api = started;
    api.quality = 90;
    EXPECT_TRUE(follow_screen_settings(page, api)) << "the applied change made the form untouched again";
    EXPECT_EQ(page.settings.quality, 90);
    EXPECT_EQ(page.settings.fps, 30u);
}

TEST(ScreenForm, StepsPresetsAndBounds)
{
    // Both ends return no step, which a caller can use to leave out the back or next button. A
    // step must be tested before it is dereferenced.
    EXPECT_EQ(screen_step_before(ScreenStep::Mode), std::nullopt);
    EXPECT_EQ(screen_step_after(ScreenStep::Mode), ScreenStep::Size);
    EXPECT_EQ(screen_step_after(ScreenStep::Capture), ScreenStep::Start);
    EXPECT_EQ(screen_step_after(ScreenStep::Start), std::nullopt) << "the last step has no next";
    EXPECT_EQ(screen_step_before(ScreenStep::Start), ScreenStep::Capture);
    EXPECT_EQ(screen_step_before(ScreenStep::Size), ScreenStep::Mode);
    EXPECT_TRUE(screen_step_after(*screen_step_before(ScreenStep::Start))) << "back from the last step shows next again";

    ScreenPageState page;
    pick_screen_preset(page, 2);
    EXPECT_EQ(std::make_tuple(page.preset, page.settings.width, page.settings.height), std::make_tuple(uint64_t(2), 2560u, 1440u));
    // An index past the last preset changes nothing, neither the marker nor the size set by the
    // previous call.
    pick_screen_preset(page, 4);
    EXPECT_EQ(page.preset, 2u) << "no such preset";
    page.settings.width = 1280;
    page.settings.height = 800;  // typed by hand: the marker stays on qhd, the size is still the recommended one
    EXPECT_EQ(page.preset, 2u);
    // The recommendation looks at width and height alone, not at the chosen preset. It is an exact
    // match, so one extra row of pixels already fails.
    EXPECT_TRUE(screen_size_recommended(page.settings.width, page.settings.height));
    EXPECT_FALSE(screen_size_recommended(1280, 801));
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
    // Mode is decided first: a mirror needs no block, whatever the mechanism. After that an
    // explicit mechanism wins over the running compositor, so vkms on niri shows the vkms block.
    // The compositor counts just for Auto, where niri gives its own block and anything else gives
    // vkms.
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
    // With the output name and the vkms field set, the first and third pills are ready and the
    // other two are not. The order of the pills is part of the check.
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
    // Mode, size and rate are left at their defaults, so this also pins down what a fresh
    // configuration says: an additional monitor at 1280x800 and 15 fps.
    MonitorCfg extend { .backend = MonitorBackend::Vkms, .position = MonitorPosition::Right, .output = "Virtual-1" };
    EXPECT_EQ(screen_summary(Language::Russian, extend), "дополнительный монитор · 1280×800 · 15 fps · vkms · Справа")
        << "the configuration's default size and rate";
    MonitorCfg mirror { .mode = MonitorMode::Mirror, .backend = MonitorBackend::Mirror, .position = MonitorPosition::Left,
        .width = 1920, .height = 1080, .fps = 30 };
    // A position is set in this configuration and must still be left out of the text, because it
    // has no meaning for a mirror.
    EXPECT_EQ(screen_summary(Language::English, mirror), "screen mirror · 1920×1080 · 30 fps · mirror") << "a mirror has no position";
    // Quality, frame count and frame age appear here and not in the summary, since they come from
    // a running capture. Both the words and the unit of time follow the language.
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
    // Width is the smaller of the available width and 720, and height follows the picture's ratio.
    // In the first case 1000 is cut to 720 and 720 * 800 / 1280 = 450. In the last, 100 * 1000 /
    // 100 would be 1000 and is held at 5 * 100 = 500. Counting height 0 as 1 keeps the ratio above
    // zero.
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
