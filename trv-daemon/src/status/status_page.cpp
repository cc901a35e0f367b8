#include "status/status_page.hpp"

#include "state.hpp"
#include "trv/paths.hpp"

#include <chrono>
#include <mutex>
#include <optional>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

// A renamed computer shows on the page within this time.
constexpr std::chrono::seconds k_host_name_refresh { 30 };

// host_name(), read from its file at most once per refresh interval.
std::string recent_host_name()
{
    static std::mutex mutex;
    static std::string name;
    static std::optional<Clock::time_point> read_at;
    std::lock_guard lock(mutex);
    auto now = Clock::now();
    if (!read_at || now - *read_at >= k_host_name_refresh) {
        name = host_name();
        read_at = now;
    }
    return name;
}

}  // namespace

StatusPageFacts status_page_facts(SharedState& state)
{
    StatusPageFacts facts;
    uint16_t port = 0;
    {
        std::lock_guard lock(state.config->mutex);
        const auto& config = state.config->value;
        facts.name = config.name;
        facts.lang = config.lang;
        facts.setup_done = config.setup_done;
        port = config.api_port;
    }
    facts.hostname = recent_host_name();
    facts.addresses = api_urls(port);
    return facts;
}

}  // namespace trv
