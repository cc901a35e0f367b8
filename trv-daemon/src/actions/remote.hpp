// Remote commands: one short command text from a paired deck (volume, media, screen, power, an address,
// an addon action, an application) carried out by the feature that owns it, and logged when it succeeded.
// Runs on the request's thread; holds no lock of its own.
#pragma once

#include "trv/result.hpp"

#include <string>

namespace trv {

struct SharedState;

// The command as trimmed by the caller; the reply's "message" on success.
Result<std::string> run_remote_command(SharedState& state, const std::string& command);

}  // namespace trv
