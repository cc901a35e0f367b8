/*
 * Limits stream settings to their ranges and works out what a start leaves in the configuration.
 */
#include "monitor/screen_settings.hpp"

#include "monitor/monitor.hpp"

#include <algorithm>

namespace trv {

// Takes 64 bits so negative input reaches the lower bound: a width of -5 gives 320, 5000 gives
// 3840.
uint32_t clamp_to(ScreenRange range, int64_t value)
{
    return static_cast<uint32_t>(std::clamp<int64_t>(value, range.low, range.high));
}

MonitorCfg clamp_screen_settings(MonitorCfg settings)
{
    settings.width = clamp_to(k_screen_width_range, settings.width);
    settings.height = clamp_to(k_screen_height_range, settings.height);
    settings.fps = clamp_to(k_screen_fps_range, settings.fps);
    settings.quality = static_cast<uint8_t>(clamp_to(k_screen_quality_range, settings.quality));
    return settings;
}

MonitorCfg remembered_screen_settings(MonitorCfg stored, const MonitorCfg& requested, const MonitorStatus& status)
{
    stored.mode = requested.mode;
    stored.backend = requested.backend;
    stored.position = requested.position;
    // After a mirror fallback the status names the mirrored output, which must not replace the
    // stored choice.
    if (status.mode == requested.mode)
        stored.output = status.output;
    stored.width = status.width;
    stored.height = status.height;
    stored.fps = status.fps;
    stored.quality = status.quality;
    return stored;
}

}  // namespace trv
