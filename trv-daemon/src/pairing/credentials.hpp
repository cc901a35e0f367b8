// The API routes that change the credentials: a new pairing password (which also replaces the token)
// and a new API token. Request threads call them behind the router's guard and token check; each holds
// the configuration lock from the change through the save.
#pragma once

#include "server/http_types.hpp"

namespace trv {

struct SharedState;

constexpr size_t k_api_token_bytes = 24;  // random bytes; 48 hex characters

// POST "/api/v1/security/password": body {"password": "..."} of at least 4 characters.
HttpReply set_password(SharedState& state, HttpRequest& request);
// POST "/api/v1/security/rotate": the body is ignored.
HttpReply rotate_token(SharedState& state, HttpRequest& request);

}  // namespace trv
