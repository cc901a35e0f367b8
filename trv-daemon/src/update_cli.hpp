// The one-shot update check and download of the command line: prints what the newest release is and,
// when asked, fetches the daemon's file for this computer into the data folder's "updates" folder.
// Runs on the start-up thread before anything else of the daemon starts.
#pragma once

#include <ostream>
#include <string>

namespace trv {

// Returns the process exit status: 0 when everything asked for succeeded, else 1.
int run_update_command(const std::string& update_remote, bool download, std::ostream& out, std::ostream& err);

}  // namespace trv
