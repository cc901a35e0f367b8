/*
 * Holds the decisions and wording of the screen page apart from the drawing.
 * follow_screen_settings keeps the edit fields in step with the applied settings, the step
 * functions drive the navigation, and the rest turns settings or status into labels, readiness
 * pills and sizes. The functions keep no state here: the two that change anything write to the
 * ScreenPageState they are given.
 */
#include "monitor/page/screen_model.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "monitor/session.hpp"

#include <algorithm>

namespace trv {

// Compares three versions: the form, the applied settings last taken over, and those applied now.
// If fps goes from 30 to 60 elsewhere, an untouched form follows; a form whose width was edited
// keeps all its values. Returns true only when the form was refilled.
bool follow_screen_settings(ScreenPageState& page, const MonitorStatus& status)
{
    MonitorCfg applied = applied_monitor_settings(status);
    bool untouched = page.settings == page.taken;
    if (!page.settings_loaded || (untouched && applied != page.taken)) {
        page.settings = page.taken = applied;
        page.settings_loaded = true;
        return true;
    }
    // Without this the form would go on counting as edited after a start and would ignore later
    // outside changes.
    if (page.settings == applied)
        page.taken = applied;  // the form's own changes are now the applied ones (a start sent them)
    return false;
}

std::optional<ScreenStep> screen_step_before(ScreenStep step)
{
    if (step == k_screen_steps.front())
        return std::nullopt;
    // Stepping by number needs consecutive enum values listed in the same order in k_screen_steps;
    // the check above keeps it from going below the first.
    return static_cast<ScreenStep>(static_cast<uint8_t>(step) - 1);
}

std::optional<ScreenStep> screen_step_after(ScreenStep step)
{
    if (step == k_screen_steps.back())
        return std::nullopt;
    return static_cast<ScreenStep>(static_cast<uint8_t>(step) + 1);
}

void pick_screen_preset(ScreenPageState& page, uint64_t index)
{
    // An index past the end leaves the page as it was.
    if (index >= k_screen_presets.size())
        return;
    page.preset = index;
    page.settings.width = k_screen_presets[index].width;
    page.settings.height = k_screen_presets[index].height;
}

bool screen_size_recommended(uint32_t width, uint32_t height)
{
    return width == k_screen_defaults.width && height == k_screen_defaults.height;
}

ReadinessBlock readiness_block(MonitorMode mode, MonitorBackend backend, bool niri_virtual)
{
    if (mode != MonitorMode::Extend)
        return ReadinessBlock::None;
    // Auto counts as niri when virtual outputs are available and otherwise falls through to vkms
    // below.
    if (backend == MonitorBackend::NiriVirtual || (backend == MonitorBackend::Auto && niri_virtual))
        return ReadinessBlock::Niri;
    if (backend == MonitorBackend::Vkms || backend == MonitorBackend::Auto)
        return ReadinessBlock::Vkms;
    return ReadinessBlock::None;
}

std::array<ReadinessPill, 4> vkms_readiness_pills(const MonitorStatus& status)
{
    return { {
        { "vkms в ядре", "vkms in the kernel", status.vkms },
        { "vkms загружен", "vkms loaded", status.vkms_loaded },
        { "выход найден", "output found", !status.output.empty() },
        { "конфиг", "config", !status.config_file.empty() },
    } };
}

const char* screen_position_label(Language lang, MonitorPosition position)
{
    switch (position) {
    // Auto shares the final return with values outside the enum, so a label always comes back.
    case MonitorPosition::Auto:
        break;
    case MonitorPosition::Right:
        return tr(lang, "Справа", "Right");
    case MonitorPosition::Left:
        return tr(lang, "Слева", "Left");
    case MonitorPosition::Above:
        return tr(lang, "Сверху", "Above");
    case MonitorPosition::Below:
        return tr(lang, "Снизу", "Below");
    }
    return tr(lang, "Авто", "Auto");
}

std::string output_choice_label(const OutputInfo& output)
{
    return fill_braces("{} · {}×{}", { output.name, std::to_string(output.width), std::to_string(output.height) });
}

std::string screen_summary(Language lang, const MonitorCfg& settings)
{
    bool extend = settings.mode == MonitorMode::Extend;
    // The suffix carries its own separator, so a mirror, which has no position, ends without a
    // dangling dot.
    std::string suffix = extend ? std::string(" · ") + screen_position_label(lang, settings.position) : std::string();
    return fill_braces("{} · {}×{} · {} fps · {}{}",
        { extend ? tr(lang, "дополнительный монитор", "extra monitor") : tr(lang, "зеркало экрана", "screen mirror"),
            std::to_string(settings.width), std::to_string(settings.height), std::to_string(settings.fps),
            backend_label(lang, settings.backend), suffix });
}

std::string screen_live_line(Language lang, const MonitorStatus& status)
{
    return fill_braces("{}×{} · {} fps · jpeg {} · {} {} · {} {}",
        { std::to_string(status.width), std::to_string(status.height), std::to_string(status.fps),
            std::to_string(status.quality), std::to_string(status.frames), tr(lang, "кадров", "frames"),
            std::to_string(status.frame_age_ms), tr(lang, "мс", "ms") });
}

PreviewSize screen_preview_size(float available_width, uint32_t width, uint32_t height)
{
    float shown = std::min(available_width, 720.0f);
    // A height of 0 counts as 1, so a status without a size does not divide by zero.
    float ratio = static_cast<float>(width) / static_cast<float>(std::max<uint32_t>(height, 1));
    // For 1920×1080 with 1000 pixels available this gives 720 by 405. The floor of 0.2 limits the
    // height to five times the width and covers a width of 0.
    return { shown, shown / std::max(ratio, 0.2f) };
}

}  // namespace trv
