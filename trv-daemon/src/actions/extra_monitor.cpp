/*
 * Starts the monitor with the given settings and returns its running state or the error.
 */
#include "actions/extra_monitor.hpp"

#include "monitor/monitor.hpp"
#include "monitor/session.hpp"

namespace trv {

Result<bool> start_configured_monitor(SharedState& state, const MonitorCfg& settings)
{
    auto status = TRY(monitor_start(state, MonitorStart { .settings = settings }));
    return status.running;
}

}  // namespace trv
