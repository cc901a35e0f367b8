// What the gamepads page's buttons do: the VIIPER source save (window thread, under the configuration
// lock), the password save job and the create and remove jobs (one detached thread per click, answering through
// the job channel). The UDP secret of a created pad reaches only the window record, never a toast or log.
#pragma once

#include "gui/jobs.hpp"
#include "pads/status_record.hpp"

#include <string>

namespace trv {

struct GuiApp;

// Writes the trimmed password field to the key file and the configuration in a job; one toast for the outcome.
void save_viiper_password(GuiApp& app);
// Checks the source field; stores it trimmed (empty = the built-in source) or toasts the parse error.
void save_viiper_source(GuiApp& app);
// Toasts "creating pad…" and starts the create job with the field's name (or the default one).
void create_pad_from_window(GuiApp& app);
// The create job's step: the toast, and the new pad with its secret shown once.
JobApply pad_created_step(Result<CreatedPad> outcome);
void remove_pad_from_window(GuiApp& app, std::string id);

}  // namespace trv
