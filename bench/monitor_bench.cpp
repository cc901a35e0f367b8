// Extra-monitor measurements run by the bench scripts:
//   monitor_bench outputs N   the time of list_outputs under the current desktop, N runs
#include "monitor/outputs.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

int bench_outputs(int runs)
{
    std::vector<double> times;
    std::string compositor;
    size_t count = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto listed = trv::list_outputs();
        times.push_back(ms_since(start));
        compositor = listed.compositor;
        count = listed.outputs.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("  %s, %zu output(s): median %.2f ms, max %.2f ms over %d runs\n", compositor.c_str(), count,
        times[times.size() / 2], times.back(), runs);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (what == "outputs")
        return bench_outputs(runs);
    std::fprintf(stderr, "usage: monitor_bench outputs [runs]\n");
    return 2;
}
