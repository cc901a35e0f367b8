// PageStates: what each window page keeps between frames, one record per page, held by GuiApp. A page's
// record lives in that page's module; this aggregate only names them. UI thread only.
#pragma once

#include "audio/page/audio_state.hpp"
#include "deck/page/deck_state.hpp"
#include "gui/pages/wizard_state.hpp"
#include "monitor/page/screen_state.hpp"
#include "notifications/page/notifications_state.hpp"
#include "pads/page/gamepads_state.hpp"
// Home Assistant, security, settings, addons, control, bluetooth, install, updates and log pages.
#include "addons/page/addons_state.hpp"
#include "bluetooth/page/bluetooth_model.hpp"
#include "ha/page/ha_state.hpp"
#include "install/page/install_model.hpp"
#include "pairing/page/security_model.hpp"
#include "power/page/control_model.hpp"
#include "settings/page/settings.hpp"
#include "status/page/log.hpp"
#include "update/page/updates_state.hpp"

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
