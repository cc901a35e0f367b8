// Setting the VIIPER password: the one command the API route, the gamepads page and the wizard call, and
// the restart of the daemon's own VIIPER that makes it read a new key. Blocking (a probe, a key file, a
// restart): request threads and window jobs only, never the UI thread.
#pragma once

#include "trv/result.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace trv {

struct SharedState;

// A stopped VIIPER needs a moment to free its ports before it can listen again.
inline constexpr std::chrono::milliseconds k_viiper_restart_pause { 400 };

enum class ViiperPasswordOutcome {
    Saved,                 // stored, the key file written (or taken by the other VIIPER), our VIIPER restarted
    RefusedByOtherViiper,  // a VIIPER the daemon did not start refused it: nothing was stored
    KeyFileNotWritten,     // stored in the daemon's settings, but the key file could not be written
    NotSaved,              // the settings could not be written: nothing was changed
};

struct ViiperPasswordResult {
    ViiperPasswordOutcome outcome;
    std::string text;  // what happened, for a toast or an error reply
};

// Trims `typed`; an empty password removes the key. A VIIPER the daemon did not start must take it first.
// The settings are written before the key file, so a key file never holds a password the settings lack;
// the daemon's own running VIIPER is restarted to read the new key (a failed restart is logged).
ViiperPasswordResult set_viiper_password(SharedState& state, std::string_view typed);

// Stops the daemon's VIIPER, waits k_viiper_restart_pause and starts it again with the configuration.
Result<void> restart_viiper(SharedState& state);

}  // namespace trv
