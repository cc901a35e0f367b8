/*
 * Shows the pairing pause as a card and lifts it on a click. Each call asks pairing_pause anew, so
 * the card disappears once the pause has run out or was lifted, with no flag kept here. This code
 * adds the local time zone and the widgets to the texts from pairing_pause_notice.
 */
#include "pairing/page/security_pause.hpp"

#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/theme/widgets.hpp"
#include "pairing/page/security_model.hpp"
#include "pairing/pairing.hpp"
#include "state.hpp"

#include <imgui.h>

#include <ctime>

namespace trv {

namespace {

// The local zone's offset from UTC at that moment, so a summer-time change shows the right hour.
int64_t local_utc_offset_s(uint64_t wall_ms)
{
    std::time_t seconds = static_cast<std::time_t>(wall_ms / 1000);
    std::tm local {};
    // If the local time cannot be determined, the notice shows UTC.
    if (!localtime_r(&seconds, &local))
        return 0;
    return local.tm_gmtoff;
}

}  // namespace

bool draw_pairing_pause_card(GuiApp& app, const ThemePalette& palette)
{
    auto pause = pairing_pause(*app.state->pair_attempts);
    if (!pause)
        return false;
    PairingPauseNotice notice = pairing_pause_notice(*pause, app.lang, local_utc_offset_s(pause->since_ms));
    ImGui::PushID("pairing-pause");
    card_frame(palette, [&] {
        wrapped_text(notice.title, FontFamily::Proportional, 15, palette.warn);
        text_label(notice.detail, palette.text_muted);
        text_label(notice.hint, palette.text_muted);
        if (outline_button(tr(app.lang, "разрешить снова", "allow again"), palette.text, palette.border_strong).clicked)
            security_allow_pairing(app);
    });
    ImGui::PopID();
    return true;
}

void security_allow_pairing(GuiApp& app)
{
    // The pause may run out between the drawing and the click; then there is nothing to lift and
    // no toast appears.
    if (allow_pairing_again(*app.state))
        set_toast(app, tr(app.lang, "спаривание снова разрешено", "pairing allowed again"), true);
}

}  // namespace trv
