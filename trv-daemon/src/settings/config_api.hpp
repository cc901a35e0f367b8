// The configuration routes: a view of the settings with the secrets replaced by flags, and the change of
// a fixed subset of them. Request threads call these behind the router's guard and token check; a change
// holds the configuration lock through its save, then takes the Home Assistant lock on its own.
#pragma once

#include "server/http_types.hpp"

#include <nlohmann/json_fwd.hpp>

namespace trv {

struct SharedState;
struct SharedConfig;

// GET "/api/v1/config": a generic object (keys in ascending order) without the password hash, the API
// token, the Home Assistant token or the VIIPER password.
nlohmann::json config_view_json(const SharedConfig& config);
// PATCH "/api/v1/config": applies the recognised keys, skips values of the wrong kind, saves and answers
// the fresh view.
HttpReply handle_config(SharedState& state, HttpRequest& request);

}  // namespace trv
