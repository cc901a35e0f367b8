// The feature registry: each feature once, with the steps it needs, and the status members its rows write.
#include "test_support.hpp"

#include "features.hpp"
#include "state.hpp"
#include "status/status.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>

namespace trv {
namespace {

// Each flag says only whether the feature's function pointer is set, not what the function does. A
// false flag is checked as strictly as a true one: "monitor" has start = false, so giving that
// feature a start step fails the test until its row changes too.
struct Row {
    std::string_view name;
    bool build, start, stop, status;
};

// The status members come first, in the order of the status record.
constexpr Row k_rows[] = {
    { .name = "viiper", .build = true, .start = true, .stop = true, .status = true },
    { .name = "monitor", .build = true, .start = false, .stop = true, .status = true },
    { .name = "notifications", .build = true, .start = true, .stop = false, .status = true },
    { .name = "ha", .build = true, .start = true, .stop = true, .status = true },
    { .name = "pads", .build = false, .start = true, .stop = false, .status = true },
    { .name = "audio", .build = true, .start = true, .stop = true, .status = true },
    { .name = "addons", .build = false, .start = false, .stop = false, .status = true },
    { .name = "deck", .build = true, .start = true, .stop = true, .status = false },
    { .name = "bluetooth", .build = true, .start = true, .stop = false, .status = false },
    { .name = "media", .build = true, .start = false, .stop = true, .status = false },
    { .name = "spectrum", .build = true, .start = false, .stop = false, .status = false },
    { .name = "install", .build = true, .start = false, .stop = false, .status = false },
    { .name = "status", .build = false, .start = true, .stop = false, .status = false },
};

// Rows and features are compared index by index, so the order counts as well as the content.
// Swapping two features fails here even though the same names are still present.
TEST(FeatureRegistry, ListsEveryFeatureOnceWithItsSteps)
{
    auto registry = feature_registry();
    std::set<std::string_view> names;
    for (const auto& feature : registry)
        EXPECT_TRUE(names.insert(feature.name).second) << feature.name << " is listed twice";
    // Has to be an ASSERT: the loop below indexes k_rows by registry position, and a longer
    // registry would read past the end of the array.
    ASSERT_EQ(registry.size(), std::size(k_rows));
    for (size_t i = 0; i < registry.size(); ++i) {
        const auto& feature = registry[i];
        const auto& row = k_rows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(feature.name, row.name);
        EXPECT_EQ(feature.build != nullptr, row.build);
        EXPECT_EQ(feature.start != nullptr, row.start);
        EXPECT_EQ(feature.stop != nullptr, row.stop);
        // A row that writes status members must also fill them, or it writes defaults forever.
        EXPECT_EQ(feature.take_status != nullptr, row.status);
        EXPECT_EQ(feature.write_status != nullptr, row.status);
    }
}

TEST(FeatureRegistry, EachStatusRowWritesOneMemberNamedAfterItsFeature)
{
    // A default record is enough, because only the member's name is checked and never its value.
    DaemonStatus status;
    for (const auto& feature : feature_registry()) {
        if (!feature.write_status)
            continue;
        SCOPED_TRACE(feature.name);
        // A fresh writer for each feature keeps the members apart. The row writes a bare member,
        // so the test supplies the braces that make the text a parsable object.
        JsonWriter writer;
        writer.begin_object();
        feature.write_status(writer, status);
        writer.end_object();
        auto object = nlohmann::ordered_json::parse(writer.take());
        // Stops the test on an empty object too, since the next line takes the key of the first
        // member and needs one to exist.
        ASSERT_EQ(object.size(), 1u) << object.dump();
        EXPECT_EQ(object.begin().key(), feature.name);
    }
}

TEST(FeatureRegistry, BuildingTheStateMakesEveryPartAndStoppingTwiceIsHarmless)
{
    // Declared before the state, so it is destroyed after it: the temporary home outlives
    // everything built inside it.
    trv::test::TempHome home;
    auto state = build_state(default_config(), std::make_shared<EventLog>());
    EXPECT_TRUE(state->config && state->log && state->quit && state->pair_attempts);
    EXPECT_TRUE(state->notifications);
    EXPECT_TRUE(state->media);
    EXPECT_TRUE(state->audio);
    EXPECT_TRUE(state->bluetooth);
    EXPECT_TRUE(state->spectrum);
    EXPECT_TRUE(state->viiper);
    EXPECT_TRUE(state->monitor);
    EXPECT_TRUE(state->deck);
    EXPECT_TRUE(state->deck_sound);
    EXPECT_TRUE(state->ha);
    EXPECT_TRUE(state->install);

    shutdown_services(*state);
    // The second call is the point of the test: it meets services that are already stopped and
    // must return normally, with quit still set afterwards.
    shutdown_services(*state);
    EXPECT_TRUE(state->quit->load());
}

}  // namespace
}  // namespace trv
