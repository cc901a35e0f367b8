/*
 * Names the calling thread and turns a failed thread start into either a process exit or false
 * with errno set.
 */
#include "trv/threads.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>

namespace trv {

void set_current_thread_name(std::string_view name)
{
    // Linux refuses names longer than 15 bytes plus the terminator.
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

bool thread_refused(ThreadRequired required, const std::system_error& error)
{
    if (required == ThreadRequired::No) {
        errno = error.code().value();
        return false;
    }
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::exit(1);
}

}  // namespace trv
