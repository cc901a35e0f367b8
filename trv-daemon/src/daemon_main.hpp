// The program's entry point: command line, one-shot commands, the single-instance lock and the run.
#pragma once

namespace trv {

int daemon_main(int argc, char** argv);

}  // namespace trv
