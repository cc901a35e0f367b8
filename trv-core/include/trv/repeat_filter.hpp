// Holds back repeated log lines per source (a peer address): the first line of a source is written, its
// repeats within the interval are only counted, and the count is written as one line once the interval
// has passed, at most one line per source and interval. Sources beyond a bound share one entry.
// Any thread may call it; an internal mutex guards the entries, and no logging happens under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

class RepeatFilter {
public:
    using Clock = std::chrono::steady_clock;

    explicit RepeatFilter(std::chrono::seconds interval = std::chrono::seconds(60), size_t max_sources = 256);

    // The lines to write now: summaries of sources whose interval has passed, then `message` itself
    // unless its source already wrote a line within the interval (then it is only counted).
    std::vector<std::string> pass(const std::string& source, std::string message, Clock::time_point now = Clock::now());
    // The summaries of sources whose interval has passed: "{last line} (повторилось N раз)".
    std::vector<std::string> expire(Clock::time_point now = Clock::now());
    // When the first summary is due (expire then has a line to give); nothing while no repeat is held.
    std::optional<Clock::time_point> next_summary();

private:
    struct Held {
        Clock::time_point since;  // when the source's last line was written
        uint64_t count = 0;       // repeats held back since then
        std::string last;
    };

    void expire_locked(Clock::time_point now, std::vector<std::string>& out);

    std::chrono::seconds m_interval;
    size_t m_max_sources;
    std::mutex m_mutex;
    std::map<std::string, Held> m_sources;
};

// "{message} (повторилось N раз)", with "раза" after 2, 3 and 4 (but not 12 to 14).
std::string repeated_line(const std::string& message, uint64_t count);

}  // namespace trv
