// ScreenPageState: what the extra-screen page keeps between frames: the edited settings (the
// configuration's own record, following the applied ones while the user has not changed them), the sudo
// password, the guided card's step and preset marker, and the preview of the running screen. UI thread only.
#pragma once

#include "gui/preview_texture.hpp"
#include "gui/theme/secret_field.hpp"
#include "trv/config.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace trv {

// The guided card's steps in the order it shows them.
enum class ScreenStep : uint8_t { Mode, Size, Capture, Start };
inline constexpr std::array<ScreenStep, 4> k_screen_steps = {
    ScreenStep::Mode, ScreenStep::Size, ScreenStep::Capture, ScreenStep::Start,
};

struct ScreenPageState {
    MonitorCfg settings;  // the edit fields, sent with every start
    MonitorCfg taken;  // the applied settings the fields last took (see follow_screen_settings)
    bool settings_loaded = false;  // taken from the status at least once this window run
    SecretField sudo_password;  // sent with every start and to the vkms preparation
    ScreenStep step = ScreenStep::Mode;
    uint64_t preset = 0;  // the size preset shown selected
    bool show_hint = false;
    std::optional<PreviewTexture> texture;  // the running screen's newest frame
    uint64_t frames_seen = 0;  // the capture's frame count the texture shows
    uint32_t preview_side = 0;  // the preview's longer side as last laid out, in framebuffer pixels; 0 before
};

}  // namespace trv
