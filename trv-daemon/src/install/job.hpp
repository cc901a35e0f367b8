// The body of the component install job: VIIPER from its release list, then the system packages
// through the package manager with administrator rights. Runs on the job's own thread and reports
// only through the job record's log, error and final text.
#pragma once

#include "install/install.hpp"
#include "trv/result.hpp"

namespace trv {

class EventLog;

// Installs the requested components in order; the error is already in the job's log when it returns.
Result<void> install_components(const InstallRequest& request, InstallPart& job, EventLog& log);

}  // namespace trv
