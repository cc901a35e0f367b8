// GamepadsPageState: what the gamepads page keeps between frames: the new pad's name and kind, the pad
// just created with its secret, and the VIIPER card's password and source fields. UI thread only.
#pragma once

#include "gui/stored_edit.hpp"
#include "pads/status_record.hpp"
#include "trv/config_enums.hpp"

#include <optional>
#include <string>

namespace trv {

struct GamepadsPageState {
    std::string new_pad_name;
    PadKind new_pad_kind = PadKind::Xbox360;  // the configured default at the window's start
    std::optional<CreatedPad> created_pad;  // shown in its box until the box is closed
    bool created_pad_secret_visible = false;
    StoredEdit viiper_password;  // follows the configured password while not typed in
    bool viiper_password_visible = false;
    StoredEdit viiper_source;
};

}  // namespace trv
