// The REST helpers that service calls share with the reads of ha_client.cpp. Stateless; any thread.
#pragma once

#include "ha/lib/ha_client.hpp"

namespace trv {

// POSTs the value as JSON with the client's bearer token. A 2xx reply is parsed as JSON (null when it
// does not parse); any other status fails with "Home Assistant: HTTP {status}: {cut reply}".
Result<nlohmann::json> ha_post_json(const HaClient& client, const std::string& url, const nlohmann::json& body);

}  // namespace trv
