#include "trv/repeat_filter.hpp"

namespace trv {

namespace {

// Sources beyond the bound are counted together under this key, so a flood of addresses costs one line.
const std::string k_other_sources;

}  // namespace

RepeatFilter::RepeatFilter(std::chrono::seconds interval, size_t max_sources)
    : m_interval(interval)
    , m_max_sources(max_sources)
{
}

std::vector<std::string> RepeatFilter::pass(const std::string& source, std::string message, Clock::time_point now)
{
    std::vector<std::string> out;
    std::lock_guard lock(m_mutex);
    expire_locked(now, out);
    auto found = m_sources.find(source);
    if (found == m_sources.end() && m_sources.size() >= m_max_sources)
        found = m_sources.find(k_other_sources);
    if (found != m_sources.end()) {
        ++found->second.count;
        found->second.last = std::move(message);
        return out;
    }
    const std::string& key = m_sources.size() >= m_max_sources ? k_other_sources : source;
    m_sources[key] = Held { .since = now, .count = 0, .last = message };
    out.push_back(std::move(message));
    return out;
}

std::vector<std::string> RepeatFilter::expire(Clock::time_point now)
{
    std::vector<std::string> out;
    std::lock_guard lock(m_mutex);
    expire_locked(now, out);
    return out;
}

std::optional<RepeatFilter::Clock::time_point> RepeatFilter::next_summary()
{
    std::optional<Clock::time_point> first;
    std::lock_guard lock(m_mutex);
    for (const auto& [source, held] : m_sources) {
        if (held.count > 0 && (!first || held.since + m_interval < *first))
            first = held.since + m_interval;
    }
    return first;
}

// A source with repeats gets its summary and a new interval; a quiet one is forgotten.
void RepeatFilter::expire_locked(Clock::time_point now, std::vector<std::string>& out)
{
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        Held& held = it->second;
        if (now - held.since < m_interval) {
            ++it;
            continue;
        }
        if (held.count == 0) {
            it = m_sources.erase(it);
            continue;
        }
        out.push_back(repeated_line(held.last, held.count));
        held.since = now;
        held.count = 0;
        ++it;
    }
}

std::string repeated_line(const std::string& message, uint64_t count)
{
    bool few = count % 10 >= 2 && count % 10 <= 4 && !(count % 100 >= 12 && count % 100 <= 14);
    return message + " (повторилось " + std::to_string(count) + (few ? " раза)" : " раз)");
}

}  // namespace trv
