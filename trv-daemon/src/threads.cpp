/*
 * Names threads and starts detached ones, turning a refused thread into either a false return or
 * the end of the process.
 */
#include "threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string>
#include <system_error>
#include <thread>

namespace trv {

void set_current_thread_name(std::string_view name)
{
    std::string cut(name.substr(0, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

bool spawn_detached(std::string_view name, ThreadRequired required, std::function<void()> body)
{
    try {
        // The name is copied into the closure because the caller's view may be gone when the new
        // thread runs.
        std::thread([name = std::string(name), body = std::move(body)] {
            if (!name.empty())
                set_current_thread_name(name);
            body();
        }).detach();
        return true;
    } catch (const std::system_error& error) {
        if (required == ThreadRequired::No)
            return false;
        std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
        std::exit(1);
    }
}

}  // namespace trv
