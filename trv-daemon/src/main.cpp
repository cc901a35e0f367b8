/*
 * Passes the command line to daemon_main and returns its exit status.
 */
#include "daemon_main.hpp"

int main(int argc, char** argv) { return trv::daemon_main(argc, argv); }
