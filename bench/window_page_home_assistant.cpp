// The Home Assistant page against the fake server: 2,000 entities, 200 favourites, 40 categories of 50
// ids and 60 presets of 10 actions. Frame CPU with an empty and a one-letter search, what a configuration
// copy per row would add, and the longest wait of another thread for the Home Assistant lock while the page
// copies the shared data on every frame.
#include "fake_home_assistant.hpp"
#include "window_bench.hpp"

#include "ha/ha.hpp"
#include "state.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace trv;
using Clock = std::chrono::steady_clock;

std::string entity_json(int i)
{
    std::string id = std::to_string(i);
    std::string common = R"(,"last_changed":"2026-01-01T00:00:00+00:00","last_updated":"2026-01-01T00:00:00+00:00"})";
    switch (i % 7) {
    case 0:
    case 1:
        return R"({"entity_id":"light.lamp_)" + id + R"(","state":")" + (i % 2 ? "on" : "off") + R"(","attributes":{"friendly_name":"Лампа )" + id
            + R"(","brightness":)" + std::to_string(i % 256) + R"(,"color_temp_kelvin":3000,"rgb_color":[255,180,107]})" + common;
    case 2:
        return R"({"entity_id":"cover.blind_)" + id + R"(","state":"closing","attributes":{"friendly_name":"Штора )" + id + R"("})" + common;
    case 3:
        return R"({"entity_id":"scene.scene_)" + id + R"(","state":"scening","attributes":{"friendly_name":"Сцена )" + id + R"("})" + common;
    case 4:
        return R"({"entity_id":"button.bell_)" + id + R"(","state":"unknown","attributes":{"friendly_name":"Кнопка )" + id + R"("})" + common;
    case 5:
        return R"({"entity_id":"sensor.temp_)" + id + R"(","state":"21.5","attributes":{"friendly_name":"Температура )" + id
            + R"(","unit_of_measurement":"°C"})" + common;
    default:
        return R"({"entity_id":"person.p_)" + id + R"(","state":"not_home","attributes":{"friendly_name":"Person )" + id + R"("})" + common;
    }
}

void fill(SharedState& state, const test::FakeHomeAssistant& fake)
{
    HaCfg cfg;
    for (int i = 0; i < 200; ++i)
        cfg.favorites.push_back("light.lamp_" + std::to_string(i * 7));
    for (int c = 0; c < 40; ++c) {
        HaCategory category { .id = "c" + std::to_string(c), .name = "Категория " + std::to_string(c), .entities = {} };
        for (int e = 0; e < 50; ++e)
            category.entities.push_back("light.lamp_" + std::to_string((c * 50 + e) * 7 % 2000));
        cfg.categories.push_back(std::move(category));
    }
    for (int p = 0; p < 60; ++p) {
        HaPreset preset { .id = "p" + std::to_string(p), .name = "Пресет " + std::to_string(p), .icon = "", .actions = {} };
        for (int a = 0; a < 10; ++a)
            preset.actions.push_back({ .entity_id = "light.lamp_" + std::to_string(a * 7), .service = "turn_on", .data = { { "brightness", 128 } } });
        cfg.presets.push_back(std::move(preset));
    }
    HaClient client = ha_client_new(fake.base(), "bench-token");
    auto entities = ha_states(client);
    std::printf("home assistant fetch: %s, %zu entities\n", entities.ok() ? "ok" : entities.error().c_str(), entities.ok() ? entities->size() : 0);
    {
        std::lock_guard lock(state.config->mutex);
        state.config->value.ha.favorites = cfg.favorites;
        state.config->value.ha.categories = cfg.categories;
        state.config->value.ha.presets = cfg.presets;
    }
    std::lock_guard lock(state.ha->mutex);
    state.ha->state.client = client;
    state.ha->state.categories = cfg.categories;
    state.ha->state.presets = cfg.presets;
    record_ha_refresh(state.ha->state, std::move(entities), std::nullopt, std::nullopt);
}

// What one configuration copy per row (121 rows and the list's own) would add to a frame.
void per_row_snapshot_cost(SharedState& state)
{
    auto start = Clock::now();
    for (int i = 0; i < 122; ++i)
        (void)config_snapshot(*state.config);
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("ha: a configuration copy per row (122 copies) would add %.1f ms per frame (%.3f ms each)\n", ms, ms / 122);
}

// Another thread takes the Home Assistant lock in a loop while every frame copies the shared data: its
// longest wait bounds the window thread's longest hold.
void lock_wait(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    std::atomic<bool> stop { false };
    std::vector<double> waits;
    std::thread contender([&] {
        while (!stop.load()) {
            auto asked = Clock::now();
            { std::lock_guard lock(state.ha->mutex); }
            waits.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::vector<double> update;
    for (int i = 0; i < 100; ++i) {
        // Fresh states: no fetch job records meanwhile, so every wait measured is the window's own copy.
        {
            std::lock_guard lock(state.ha->mutex);
            state.ha->state.states_at = Clock::now();
        }
        app.pages.ha.refreshed_at = Clock::now() - std::chrono::seconds(60);
        double cpu = 0;
        frame(app, window, false, &cpu);
        update.push_back(cpu);
    }
    stop = true;
    contender.join();
    std::printf("ha: syncing every frame: update p50 %.2f ms p95 %.2f ms; waits for the HA lock p99 %.3f ms, longest %.3f ms (%zu)\n",
        percentile(update, 0.5), percentile(update, 0.95), percentile(waits, 0.99), percentile(waits, 1.0), waits.size());
}

void run(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    test::FakeHomeAssistant fake("bench-token");
    std::string body = "[";
    for (int i = 0; i < 2000; ++i)
        body += (i ? "," : "") + entity_json(i);
    fake.set_states(body + "]");
    fill(state, fake);
    app.page = Page::HomeAssistant;
    app.pages.ha.refreshed_at = Clock::now() - std::chrono::seconds(60);
    app.pages.ha.search.clear();
    measure("ha, empty search", app, window);
    app.pages.ha.search = "a";
    measure("ha, search \"a\"", app, window);
    app.pages.ha.search = "л";
    measure("ha, search \"л\"", app, window);
    app.pages.ha.search.clear();
    per_row_snapshot_cost(state);
    lock_wait(state, app, window);
    std::lock_guard lock(state.ha->mutex);
    state.ha->state.client.reset();  // the fake ends with this function
}

WindowPageBench registration("home assistant", run);

}  // namespace
