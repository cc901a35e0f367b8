// The addons page with 50 installed addons of 5 settings each, all switched on: the page's frame CPU,
// and the CPU the same frame spent before the manifests were cached, when each addon card looked its
// manifest up in a fresh listing (every manifest read and parsed per addon, per frame).
#include "window_bench.hpp"

#include "addons/folder.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "trv/paths.hpp"

#include <cstdio>
#include <fstream>
#include <string>

using namespace trv;

namespace {

constexpr int k_addons = 50;

std::string bench_manifest(int index)
{
    std::string id = "bench-" + std::to_string(index);
    return "{\"id\": \"" + id + "\", \"name\": \"Bench addon " + std::to_string(index)
        + "\", \"version\": \"1.0\", \"scope\": \"both\", \"description\": \"an addon of the benchmark\","
          " \"deck\": {\"theme\": \"t.css\", \"tiles\": [{\"title\": \"a\"}]},"
          " \"daemon\": {\"actions\": [{\"id\": \"go\", \"label\": \"Go\", \"action\": {\"kind\": \"none\"}}]}, \"settings\": ["
          "{\"key\": \"on\", \"kind\": \"bool\", \"default\": true},"
          "{\"key\": \"tint\", \"kind\": \"color\", \"default\": \"#3fd2ff\"},"
          "{\"key\": \"size\", \"kind\": \"number\", \"default\": 12, \"min\": 0, \"max\": 100},"
          "{\"key\": \"face\", \"kind\": \"choice\", \"default\": \"round\", \"options\": [\"round\", \"square\"]},"
          "{\"key\": \"name\", \"kind\": \"text\", \"default\": \"deck\", \"hint\": \"shown on the deck\"}]}";
}

void run(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    std::filesystem::remove_all(addons_dir());
    for (int i = 0; i < k_addons; ++i) {
        auto folder = addons_dir() / ("bench-" + std::to_string(i));
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "addon.json") << bench_manifest(i);
        std::lock_guard lock(state.config->mutex);
        state.config->value.addons.enabled.push_back("bench-" + std::to_string(i));
    }
    app.status = status_snapshot(state);
    app.pages.addons.manifests_stale = true;
    app.page = Page::Addons;
    measure("addons, 50 × 5 settings", app, window);

    // What the page did per frame before the cache: one fresh listing per card.
    double before = cpu_ms();
    constexpr int k_rounds = 20;
    for (int round = 0; round < k_rounds; ++round) {
        for (size_t card = 0; card < app.status.addons.size(); ++card)
            (void)list_addons_with(read_listed_addon);
    }
    std::printf("%-22s %.2f ms per frame (added to the frame above before the cache)\n", "  uncached lookups",
        (cpu_ms() - before) / k_rounds);
    std::filesystem::remove_all(addons_dir());
    {
        std::lock_guard lock(state.config->mutex);
        state.config->value.addons.enabled.clear();
    }
    app.status = status_snapshot(state);
}

WindowPageBench registration("addons", run);

}  // namespace
