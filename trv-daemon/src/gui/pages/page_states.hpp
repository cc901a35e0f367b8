// PageStates: what each window page keeps between frames, one record per page, held by GuiApp. A page's
// record lives in that page's module; this aggregate only names them. UI thread only.
#pragma once

namespace trv {

struct PageStates {
    // Screen, wizard, deck, gamepads, audio and notifications pages.

    // Home Assistant, security, settings, addons, control, bluetooth, install, updates and log pages.
};

}  // namespace trv
