// POST /api/v1/addons/install and what every installer's caller does with the addon installed: enable it
// and store the defaults of its settings. Runs on the request's thread; an install sets the enabled state
// under the installers' lock, taking the configuration lock inside it.
#pragma once

#include "addons/install.hpp"
#include "addons/lib/addon_manifest.hpp"
#include "server/route.hpp"
#include "trv/result.hpp"

#include <functional>

namespace trv {

struct SharedState;

// Under the configuration lock: adds the id to the enabled list once, stores each setting's default
// where the stored value is absent or null (a present value stays), and saves "daemon.toml". The
// change stays in memory when the save fails; the save's error is returned.
Result<void> enable_installed_addon(SharedState& state, const AddonManifest& manifest);

// The enabled state an install sets in `state`'s configuration, under the installers' lock: enabled (with
// the defaults of its settings) when `wanted` says so of the manifest swapped in, otherwise left off and
// switched off when it was on. The enabling's outcome goes to `enabled` when given.
Enabling addon_enabling(SharedState& state, std::function<bool(const AddonManifest&)> wanted, Result<void>* enabled = nullptr);

// Whether one of the addon's daemon actions runs a shell command.
bool has_shell_action(const AddonManifest& manifest);

// The install holds one of the two download slots from before its download to its end; a request that
// finds both taken is refused at once (503).
HttpReply handle_addon_install(const RouteArgs& args);

// At start, under the instance lock and before the configuration is read for the run: resolves what
// killed installs left in the staging folder and switches back on the addons they had switched off.
void recover_addon_installs();

}  // namespace trv
