// What the fake Home Assistant checks of a request as a current server does: entity lookup in its states
// list and the rules of service calls. Pure functions of their arguments; any thread.
#pragma once

#include "fake_home_assistant.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace trv::test {

// The entity of that id in a JSON states list, as an object; null when it is not there.
nlohmann::json fake_ha_entity(const std::string& states, const std::string& entity_id);

// The answer to POST /api/services/<domain>/<service>: 400 "400: Bad Request" for an unknown service, a body
// that is not an object, or light.turn_on data with two colour keys or a level out of range; 500 for
// stop_cover on a cover without the STOP feature; else 200 with an empty list of changed states.
FakeHaResponse fake_ha_service_call(const std::string& path, const std::string& body, const std::string& states);

}  // namespace trv::test
