#include "test_support.hpp"

#include "pairing/pairing.hpp"
#include "state.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

using namespace trv;

namespace {

// What the calling thread has read through the system (bytes) and how many pages of fresh memory it
// has touched: both follow the work done, not the time it took.
struct ThreadCost {
    uint64_t read_bytes = 0;
    uint64_t touched_pages = 0;
};

ThreadCost thread_cost()
{
    ThreadCost cost;
    std::string io = trv::test::read_text("/proc/thread-self/io");
    cost.read_bytes = std::stoull(io.substr(io.find("rchar:") + 6));
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    cost.touched_pages = uint64_t(usage.ru_minflt);
    return cost;
}

}  // namespace

// Any peer may open the page, so its cost must not follow what is installed. Building it used to parse
// every addon manifest and copy the whole configuration twice: here a 4 MB manifest was read and 128 MB
// of copies were touched for every request.
TEST(StatusPage, CostsNothingOfWhatIsInstalled)
{
    trv::test::TempHome home;
    DaemonConfig config = default_config();
    config.name = "Desk";
    auto state = build_state(std::move(config), std::make_shared<EventLog>());
    auto bare = handle_status_page(*state);

    std::string tiles = "[";
    for (int i = 0; i < 40'000; ++i)
        tiles += std::string(i ? "," : "") + R"({"id":"t)" + std::to_string(i) + R"(","label":"a tile of the large addon"})";
    trv::test::write_text(home.config() / "addons" / "big" / "addon.json",
        R"({"id":"big","name":"Big","extra":)" + tiles + "]}");
    ASSERT_GT(std::filesystem::file_size(home.config() / "addons" / "big" / "addon.json"), 2'000'000u);
    state->config->value.addons.values["big"]["blob"] = std::string(64 << 20, 'x');

    auto before = thread_cost();
    auto loaded = handle_status_page(*state);
    auto after = thread_cost();
    EXPECT_EQ(loaded.body, bare.body);
    EXPECT_LT(after.read_bytes - before.read_bytes, 64'000u) << "the manifest alone is 2 MB";
    EXPECT_LT(after.touched_pages - before.touched_pages, 1'000u) << "one copy of the configuration is 16384 pages";
}
