// The limits of the extra screen's stream settings and the one clamp that every writer applies: the
// configuration PATCH, the screen page's controls, the wizard's pick and a start. The defaults are
// k_screen_defaults. Pure functions over constant tables; any thread.
#pragma once

#include "trv/config.hpp"

#include <cstdint>

namespace trv {

struct MonitorStatus;

struct ScreenRange {
    uint32_t low;
    uint32_t high;
};
inline constexpr ScreenRange k_screen_width_range { 320, 3840 };    // pixels
inline constexpr ScreenRange k_screen_height_range { 240, 2400 };   // pixels
inline constexpr ScreenRange k_screen_fps_range { 1, 60 };          // frames a second
inline constexpr ScreenRange k_screen_quality_range { 20, 95 };     // JPEG quality

// A value limited to the range; a value past it stops at the bound.
uint32_t clamp_to(ScreenRange range, int64_t value);
// Width, height, frame rate and quality limited to their ranges; the other fields unchanged.
MonitorCfg clamp_screen_settings(MonitorCfg settings);

// What a successful start leaves in the configuration's monitor section (`stored`): the mode, backend and
// position asked for (a mirror fallback is this start's, not a new choice), the output it showed only when
// it ran in the mode asked for, and the size, rate and quality it applied.
MonitorCfg remembered_screen_settings(MonitorCfg stored, const MonitorCfg& requested, const MonitorStatus& status);

}  // namespace trv
