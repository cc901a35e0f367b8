// Fetches and reads one store catalog several times: bench/catalog_bench <store link> [rounds]. Prints
// the entry count and the p50 and p95 of the whole fetch (request, parse, completion) in milliseconds.
#include "addons/lib/store_catalog.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: catalog_bench <store link> [rounds]\n");
        return 2;
    }
    int rounds = argc > 2 ? std::stoi(argv[2]) : 20;
    std::vector<double> times;
    size_t entries = 0;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto catalog = trv::fetch_catalog(argv[1]);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (!catalog.ok()) {
            std::fprintf(stderr, "%s\n", catalog.error().c_str());
            return 1;
        }
        entries = catalog->size();
    }
    std::sort(times.begin(), times.end());
    std::printf("catalog of %zu entries, %d fetches: p50 %.1f ms, p95 %.1f ms\n", entries, rounds,
        times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 95 / 100)]);
    return 0;
}
