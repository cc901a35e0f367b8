// Home Assistant numbers: one refresh pass against the fake with many entities beside nlohmann parsing
// the same body, and the longest wait for the Home Assistant lock while passes and states replies run.
// `ha_bench --serve N` only serves a fake with N entities (for wrk against a real daemon).
#include "fake_home_assistant.hpp"

#include "ha/ha.hpp"
#include "ha/refresh.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Built as text, so the same count gives the same bytes every run. The comma goes before each
// object but the first, so a count of 0 gives "[]".
std::string entity_list(int count)
{
    std::string body = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            body += ",";
        // The remainders keep the values in range: entity 300 gets brightness 300 % 256 = 44, and
        // the context id ends in a single digit however large i is. The Cyrillic name makes the
        // parsers handle multi-byte UTF-8 as well.
        body += R"({"entity_id":"light.lamp_)" + std::to_string(i) + R"(","state":"on","attributes":{"friendly_name":"Лампа )"
            + std::to_string(i) + R"(","brightness":)" + std::to_string(i % 256)
            + R"(,"color_mode":"color_temp","color_temp_kelvin":3000,"supported_color_modes":["color_temp","xy"],"rgb_color":[255,180,107],"min_color_temp_kelvin":2000,"max_color_temp_kelvin":6500},"last_changed":"2026-01-01T00:00:00.000000+00:00","last_updated":"2026-01-01T00:00:00.000000+00:00","context":{"id":"01J000000000000000000000)"
            + std::to_string(i % 10) + R"(","parent_id":null,"user_id":null}})";
    }
    return body + "]";
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes a copy, so sorting leaves the caller's samples in order. The list must not be empty; 15
// values give index 7, the true middle, and an even count gives the upper of the two middle ones.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int serve(int count)
{
    trv::test::FakeHomeAssistant fake("bench-token");
    fake.set_states(entity_list(count));
    std::printf("%u\n", fake.port());
    // The loop below never returns, so without the flush a script reading the port through a pipe
    // would find it still sitting in the buffer.
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--serve")
        return serve(std::atoi(argv[2]));
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int rounds = 15;
    std::string body = entity_list(count);
    trv::test::FakeHomeAssistant fake("bench-token");
    fake.set_states(body);

    auto ha = trv::make_ha_part({ .url = fake.base(), .token = "bench-token" });
    trv::EventLog log;
    trv::HaFetchers entities_only { .areas = {}, .dashboard = {} };
    std::atomic<bool> done = false;
    std::atomic<int64_t> longest_wait_ns = 0;
    // The lock is dropped at the end of its own block, before the second clock reading. The pause
    // between tries keeps this thread from competing for the mutex all the time.
    std::thread probe([&] {
        while (!done) {
            auto before = Clock::now();
            { std::lock_guard lock(ha->mutex); }
            auto waited = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - before).count();
            // A separate load and store is enough here: no other thread writes the value, and main
            // reads it after the join.
            longest_wait_ns = std::max<int64_t>(longest_wait_ns, waited);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });

    std::vector<double> pass_ms, parse_ms, read_ms;
    for (int i = 0; i < rounds; ++i) {
        {
            std::lock_guard lock(ha->mutex);
            // Set anew in each round, with both timestamps at the present, before the pass is
            // asked for. The block ends before the clock starts, so this preparation is not
            // counted.
            ha->state.entity_areas = { { "light.lamp_1", "Kitchen" } };
            ha->state.areas_at = ha->state.dashboard_at = Clock::now();
            trv::ask_ha_refresh(ha->state, Clock::now() - std::chrono::seconds(5));
        }
        auto start = Clock::now();
        if (!trv::ha_refresh_step(*ha, log, entities_only))
            return std::fprintf(stderr, "no pass ran\n"), 1;
        pass_ms.push_back(ms(Clock::now() - start));
        start = Clock::now();
        // The parsed tree lives until the end of the iteration, after the clock has been read, so
        // freeing it is not part of the time. The same holds for the list read below.
        auto parsed = nlohmann::json::parse(body);
        parse_ms.push_back(ms(Clock::now() - start));
        start = Clock::now();
        auto read = trv::parse_ha_states(body);
        read_ms.push_back(ms(Clock::now() - start));
    }
    // The locked steps of a pass, timed one by one: deciding, and recording the new list.
    double longest_hold = 0;
    // The same pass taken apart: decide under the lock, fetch without it, record under it again.
    for (int i = 0; i < rounds; ++i) {
        {
            std::lock_guard lock(ha->mutex);
            trv::ask_ha_refresh(ha->state, Clock::now() - std::chrono::seconds(5));
        }
        auto start = Clock::now();
        std::optional<trv::HaRefreshPlan> plan;
        {
            std::lock_guard lock(ha->mutex);
            plan = trv::begin_ha_refresh(ha->state, Clock::now());
        }
        // The clock started before the mutex was taken, so a wait for the probe thread counts too
        // and the figure can come out above the pure hold.
        longest_hold = std::max(longest_hold, ms(Clock::now() - start));
        // Fetched with the mutex free and between the two timings, so a slow reply does not count
        // as a hold.
        auto entities = trv::ha_states(plan->client);
        start = Clock::now();
        // Declared outside the locked block: if this is the last owner of the list handed back,
        // the list is freed after the unlock and after the clock is read.
        std::shared_ptr<const trv::HaEntityList> replaced;
        {
            std::lock_guard lock(ha->mutex);
            replaced = trv::record_ha_refresh(ha->state, std::move(entities), std::nullopt, std::nullopt);
        }
        longest_hold = std::max(longest_hold, ms(Clock::now() - start));
    }
    // The probe sees this after its current sleep at the latest; joining it first makes the
    // longest wait final before it is printed.
    done = true;
    probe.join();
    std::lock_guard lock(ha->mutex);
    std::printf("entities %d, body %.2f MB, status %s\n", count, body.size() / 1e6, ha->state.status.connected ? "connected" : ha->state.status.error.c_str());
    std::printf("refresh pass (fetch + strict parse + record), median of %d: %.1f ms\n", rounds, median(pass_ms));
    std::printf("nlohmann::json::parse of the same body, median of %d: %.1f ms\n", rounds, median(parse_ms));
    std::printf("strict parse and entity read alone, median of %d: %.1f ms\n", rounds, median(read_ms));
    std::printf("ratio pass / nlohmann: %.2f (goal <= 2); parse and read / nlohmann: %.2f\n", median(pass_ms) / median(parse_ms),
        median(read_ms) / median(parse_ms));
    std::printf("longest Home Assistant lock hold of a pass: %.3f ms (goal < 5)\n", longest_hold);
    std::printf("longest wait another thread saw for the lock (scheduling included): %.3f ms\n", longest_wait_ns / 1e6);
    return 0;
}
