// The VIIPER client protocol. The session, device records and reports arrive with the gamepad work;
// for now this library only names the protocol's version so that the target links.
#pragma once

namespace viiper {

constexpr int k_protocol_placeholder = 0;

}  // namespace viiper
