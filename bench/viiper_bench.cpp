// Round trip of a VIIPER ping against the in-process fake server on 127.0.0.1: plain, keyed with the
// derived key kept, and keyed deriving the key for every connection. Prints p50 and p99 per mode.
// Build and run on demand: cmake --build build --target viiper_bench && build/bench/viiper_bench [count]
#include "fake_viiper.hpp"
#include "viiper/requests.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Mode {
    const char* name;
    std::optional<std::string> key;
    bool derive_each_time;
    int count;
};

double percentile(std::vector<double> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    size_t index = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1) + 0.5);
    return samples[index];
}

bool run(const Mode& mode)
{
    trv::test::FakeViiper fake(mode.key);
    auto address = viiper::parse_socket_address(fake.address());
    viiper::ViiperClient client { .addr = *address, .key = mode.key };
    std::vector<double> samples;
    for (int i = 0; i < mode.count + 5; ++i) {
        if (mode.derive_each_time)
            viiper::forget_cached_key();
        auto start = Clock::now();
        auto reply = viiper::ping(client);
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!reply.ok()) {
            std::fprintf(stderr, "%s: %s\n", mode.name, reply.error().c_str());
            return false;
        }
        if (i >= 5)  // the first rounds warm up caches and threads
            samples.push_back(ms);
    }
    std::printf("%-26s n=%-5d p50 %8.3f ms   p99 %8.3f ms\n", mode.name, mode.count, percentile(samples, 0.50),
        percentile(samples, 0.99));
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const Mode k_modes[] = {
        { "plain", std::nullopt, false, count },
        { "keyed, key kept", "bench-key", false, count },
        { "keyed, key derived each", "bench-key", true, std::max(1, count / 10) },
    };
    for (const auto& mode : k_modes)
        if (!run(mode))
            return 1;
    return 0;
}
