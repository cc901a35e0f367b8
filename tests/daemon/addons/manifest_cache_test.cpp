// The manifest cache: the same answers as reading every manifest, with only changed files read;
// and removing an addon's folder, where a linked folder loses only its link.
#include "actions/remote.hpp"
#include "actions/runner.hpp"
#include "addons/manifest_cache.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace trv {
namespace {

// The folder and the id are separate arguments because the cache has to tell them apart: two
// folders may carry one id, and the tests below rely on that.
void add_addon(const test::TempHome& home, const std::string& folder, const std::string& id, const std::string& name)
{
    test::write_text(home.config() / "addons" / folder / "addon.json",
        "{\"id\": \"" + id + "\", \"name\": \"" + name + "\"}");
}

// The steps share one cache, and `reads()` is a running total, so each expected count builds on
// the one before. Inserting a step that reads a manifest shifts the numbers after it.
TEST(ManifestCache, ReadsOnlyChangedManifestsAndAnswersAsFindAddon)
{
    test::TempHome home;
    add_addon(home, "b", "same", "Beta");
    add_addon(home, "a", "same", "Alpha");
    add_addon(home, "c", "clock", "Clock");
    ManifestCache cache;
    (void)cache.list();
    EXPECT_EQ(cache.reads(), 3u);
    ASSERT_NE(cache.find("same"), nullptr);
    // Folders "a" and "b" both claim the id "same". The uncached `find_addon` serves as the
    // reference, so the cache must settle a duplicate id the same way.
    EXPECT_EQ(cache.find("same")->dir, find_addon("same")->dir) << "the first listed of an id";
    EXPECT_EQ(cache.find("none"), nullptr);

    (void)cache.list();
    EXPECT_EQ(cache.reads(), 3u) << "nothing changed, nothing read";

    add_addon(home, "c", "clock", "Clock 2");  // replaced through a new file, as the installers do
    std::filesystem::remove_all(home.config() / "addons" / "a");
    // One manifest was rewritten and one folder removed, so 3 - 1 = 2 entries remain. The total
    // goes from 3 to 4 because only "c" is read again; a vanished folder costs no read.
    EXPECT_EQ(cache.list().size(), 2u);
    EXPECT_EQ(cache.reads(), 4u);
    EXPECT_EQ(cache.find("clock")->manifest.name, "Clock 2");
    EXPECT_EQ(cache.find("same")->dir.filename(), "b");

    test::write_text(home.config() / "addons" / "c" / "addon.json", "{ cut");
    // No `list()` comes between the write and this call, so `find` itself has to notice the
    // changed file.
    EXPECT_EQ(cache.find("clock"), nullptr) << "a manifest that no longer parses is gone, as in the status";
    // Taken after the `find` above, which has already met the broken text, so the next listing
    // must add nothing.
    uint64_t reads = cache.reads();
    (void)cache.list();
    EXPECT_EQ(cache.reads(), reads) << "a file that does not parse is not read again until it changes";

    auto kept = cache.find("same");
    // `forget` takes the folder's path, not the id. The file in "b" is unchanged on disk, so the
    // extra read below can come only from this call.
    cache.forget(home.config() / "addons" / "b");
    EXPECT_EQ(cache.find("same")->manifest.name, "Beta");
    EXPECT_EQ(cache.reads(), reads + 1) << "a forgotten folder is read again, nothing else";
    EXPECT_EQ(kept->manifest.name, "Beta") << "a listing handed out stays whole";
}

TEST(InstalledManifests, StatusRemoteCommandsAndActionsReadAManifestOnceUntilItChanges)
{
    test::TempHome home;
    auto manifest = [](const std::string& name) {
        return R"({"id": "big", "name": ")" + name + R"(", "daemon": {"actions": [{"id": "go", "action": {"kind": "none"}}]}})";
    };
    test::write_text(home.config() / "addons" / "big" / "addon.json", manifest("Big"));
    DaemonConfig config = default_config();
    config.addons.enabled = { "big" };
    auto state = build_state(std::move(config), std::make_shared<EventLog>(home.data() / "daemon.log"));
    // `installed_manifests()` is reached without a state or a cache argument, so its count may
    // already have moved. The test compares differences from this value instead of fixed totals.
    uint64_t before = installed_manifests().reads();
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) {
        // Eight threads each take three routes to the same manifest, 24 requests in all, and the
        // count may rise by one. The action of kind "none" lets the runs succeed with nothing to
        // clean up.
        readers.emplace_back([&] {
            EXPECT_EQ(status_snapshot(*state).addons.size(), 1u);
            EXPECT_TRUE(run_remote_command(*state, "addon:big:go").ok());
            auto ran = run_addon_action(*state, "big", "go");
            EXPECT_TRUE(ran.ok() && *ran == "Big: ok");
        });
    }
    for (auto& reader : readers)
        reader.join();
    EXPECT_EQ(installed_manifests().reads(), before + 1) << "a reader parsed the manifest again";

    test::write_text(home.config() / "addons" / "big" / "addon.json", manifest("Big, changed"));
    // Two snapshots follow the change, yet the total rises by one: the first reads the new file
    // and the second reuses it.
    ASSERT_EQ(status_snapshot(*state).addons.size(), 1u);
    EXPECT_EQ(status_snapshot(*state).addons[0].name, "Big, changed");
    EXPECT_EQ(installed_manifests().reads(), before + 2) << "the changed file is read again, once";
}

TEST(RemoveAddonFolder, RemovesTheFolderButOnlyTheLinkOfALinkedOne)
{
    test::TempHome home;
    add_addon(home, "clock", "Clock", "Clock");
    // The id is trimmed and lower-cased before it becomes a folder name, so " Clock " removes the
    // folder "clock".
    ASSERT_TRUE(remove_addon_folder(" Clock ").ok());
    EXPECT_FALSE(std::filesystem::exists(home.config() / "addons" / "clock"));

    auto elsewhere = home.root() / "mine" / "theme";
    test::write_text(elsewhere / "addon.json", "{\"id\": \"theme\"}");
    std::filesystem::create_directory_symlink(elsewhere, home.config() / "addons" / "theme");
    ASSERT_TRUE(remove_addon_folder("theme").ok());
    // `is_symlink` looks at the link itself. `exists` follows links, so it would not tell a
    // removed link from one whose target is gone.
    EXPECT_FALSE(std::filesystem::is_symlink(home.config() / "addons" / "theme"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "addon.json")) << "the folder behind the link stays whole";

    // Removing an addon that has no folder succeeds, so a repeated removal is harmless. "///"
    // leaves no usable folder name and is an error.
    EXPECT_TRUE(remove_addon_folder("absent").ok());
    EXPECT_FALSE(remove_addon_folder("///").ok());
}

}  // namespace
}  // namespace trv
