// The pace of the capture methods: one interval per frame, never shorter than the method's bound.
// Plain functions; the capture thread calls them.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace trv {

// 1000 / fps milliseconds, at least `lower_bound`; 1000 ms below 2 frames per second.
inline std::chrono::milliseconds frame_interval(uint32_t fps, std::chrono::milliseconds lower_bound)
{
    if (fps < 2)
        return std::chrono::milliseconds(1000);
    return std::max(std::chrono::milliseconds(1000 / fps), lower_bound);
}

// Sleeps for what is left of the interval that began at `start`.
inline void sleep_rest_of_interval(std::chrono::steady_clock::time_point start, std::chrono::milliseconds interval)
{
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed < interval)
        std::this_thread::sleep_for(interval - elapsed);
}

}  // namespace trv
