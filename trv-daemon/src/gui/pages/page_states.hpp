// PageStates: what each window page keeps between frames, one record per page, held by GuiApp. A page's
// record lives in that page's module; this aggregate only names them. UI thread only.
#pragma once

#include "gui/pages/audio_state.hpp"
#include "gui/pages/deck_state.hpp"
#include "gui/pages/gamepads_state.hpp"
#include "gui/pages/notifications_state.hpp"
#include "gui/pages/screen_state.hpp"
#include "gui/pages/wizard_state.hpp"
// Home Assistant, security, settings, addons, control, bluetooth, install, updates and log pages.
#include "gui/pages/addons_state.hpp"
#include "gui/pages/bluetooth_model.hpp"
#include "gui/pages/control_model.hpp"
#include "gui/pages/ha_state.hpp"
#include "gui/pages/install_model.hpp"
#include "gui/pages/log.hpp"
#include "gui/pages/security_model.hpp"
#include "gui/pages/settings.hpp"
#include "gui/pages/updates_state.hpp"

namespace trv {

struct PageStates {
    // Screen, wizard, deck, gamepads, audio and notifications pages.
    ScreenPageState screen;
    WizardPageState wizard;
    DeckPageState deck;
    GamepadsPageState gamepads;
    AudioPageState audio;
    NotificationsPageState notifications;

    // Home Assistant, security, settings, addons, control, bluetooth, install, updates and log pages.
    HaPageState ha;
    SecurityPageState security;
    SettingsPageState settings;
    AddonsPageState addons;
    ControlPageState control;
    BluetoothPageState bluetooth;
    InstallPageState install;
    UpdatesPageState updates;  // the updates card of the settings page
    LogPageState log;
};

}  // namespace trv
