// The control page's jobs: the application list is read on a job thread and handed to the page by this
// step. The step runs on the UI thread.
#pragma once

#include "apps/apps.hpp"
#include "gui/jobs.hpp"

namespace trv {

// Stores the list the job read and ends the page's spinner.
JobApply app_list_step(AppList apps);

}  // namespace trv
