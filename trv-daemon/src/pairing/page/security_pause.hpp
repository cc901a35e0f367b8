// The notice that pairing is paused for every deck, with the button that lifts the pause. The overview
// and the security page draw it at their top, and only while a pause lasts, so their layout is
// otherwise unchanged. UI thread only.
#pragma once

namespace trv {

struct GuiApp;
struct ThemePalette;

// Draws the notice when pairing is paused and says whether it did.
bool draw_pairing_pause_card(GuiApp& app, const ThemePalette& palette);
// "allow again": the person at the computer lifts the pause.
void security_allow_pairing(GuiApp& app);

}  // namespace trv
