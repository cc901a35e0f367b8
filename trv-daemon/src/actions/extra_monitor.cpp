#include "actions/extra_monitor.hpp"

#include "server/route.hpp"

namespace trv {

// FIXME: call the monitor feature's start once this build has it.
Result<bool> start_configured_monitor(SharedState&, const MonitorCfg&) { return make_error(std::string(k_feature_unavailable)); }

}  // namespace trv
