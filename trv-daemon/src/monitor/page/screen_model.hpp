// The screen page's rules without drawing: the first filling of the edit fields from the status, the
// guided card's steps, size presets, which readiness block fits, the pill states and the texts of the
// summary and the live line, and the preview's size. Functions over the page's own record and plain
// values; they never touch the shared state. UI thread (tests: any thread).
#pragma once

#include "monitor/monitor.hpp"
#include "monitor/page/screen_state.hpp"
#include "monitor/screen_settings.hpp"
#include "trv/config_enums.hpp"
#include "trv/i18n.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct ScreenPreset {
    const char* label;
    uint32_t width;
    uint32_t height;
};

inline constexpr std::array<ScreenPreset, 4> k_screen_presets = { {
    { "steam deck · 1280×800", 1280, 800 },
    { "full hd · 1920×1080", 1920, 1080 },
    { "qhd · 2560×1440", 2560, 1440 },
    { "4k · 3840×2160", 3840, 2160 },
} };

// The backends in the order the mechanism box offers them.
inline constexpr std::array<MonitorBackend, 9> k_screen_backend_choices = {
    MonitorBackend::Auto, MonitorBackend::NiriVirtual, MonitorBackend::Hyprland, MonitorBackend::Vkms,
    MonitorBackend::Krfb, MonitorBackend::Mirror, MonitorBackend::X11, MonitorBackend::Gdigrab, MonitorBackend::Vdd,
};

// Copies the status's settings into the edit fields on the page's first drawing of the window's life, and
// again whenever they change elsewhere (the API, the wizard's start) while the form holds none of the
// user's own changes; a changed form keeps them until they are applied. True when the form was filled.
bool follow_screen_settings(ScreenPageState& page, const MonitorStatus& status);

// Where "back" and "next" of the guided card lead; nothing on the first and the last step.
std::optional<ScreenStep> screen_step_before(ScreenStep step);
std::optional<ScreenStep> screen_step_after(ScreenStep step);

// A preset click: the marker and the size; an index past the table changes nothing.
void pick_screen_preset(ScreenPageState& page, uint64_t index);
bool screen_size_recommended(uint32_t width, uint32_t height);

enum class ReadinessBlock { None, Niri, Vkms };
ReadinessBlock readiness_block(MonitorMode mode, MonitorBackend backend, bool niri_virtual);

// One pill of the vkms readiness row: green when `ready`, amber otherwise.
struct ReadinessPill {
    const char* ru;
    const char* en;
    bool ready;
};
std::array<ReadinessPill, 4> vkms_readiness_pills(const MonitorStatus& status);

const char* screen_position_label(Language lang, MonitorPosition position);
// "{name} · {w}×{h}" for an entry of the output box.
std::string output_choice_label(const OutputInfo& output);
// The start step's summary line: mode, size, frame rate, mechanism and, for an extra monitor, its position.
std::string screen_summary(Language lang, const MonitorCfg& settings);
// The live card's line: "1280×800 · 15 fps · jpeg 75 · 420 frames · 35 ms".
std::string screen_live_line(Language lang, const MonitorStatus& status);

struct PreviewSize {
    float width;
    float height;
};
// At most 720 wide; the height follows the picture's ratio, never flatter than 1 : 0.2.
PreviewSize screen_preview_size(float available_width, uint32_t width, uint32_t height);

}  // namespace trv
