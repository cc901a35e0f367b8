// Waiting for a condition in a test: every wait is a condition with a deadline, never a fixed sleep.
#pragma once

#include <chrono>
#include <thread>

namespace trv::test {

// Polls `check` every 50 ms until it holds or `limit` has passed; its last answer.
template<typename Check>
bool wait_until(Check check, std::chrono::milliseconds limit)
{
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (check())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return check();
}

}  // namespace trv::test
