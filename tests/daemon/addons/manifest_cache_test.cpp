// The window's manifest cache: the same answers as reading every manifest, with only changed files read;
// and removing an addon's folder, where a linked folder loses only its link.
#include "addons/manifest_cache.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

void add_addon(const test::TempHome& home, const std::string& folder, const std::string& id, const std::string& name)
{
    test::write_text(home.config() / "addons" / folder / "addon.json",
        "{\"id\": \"" + id + "\", \"name\": \"" + name + "\"}");
}

TEST(ManifestCache, ReadsOnlyChangedManifestsAndAnswersAsFindAddon)
{
    test::TempHome home;
    add_addon(home, "b", "same", "Beta");
    add_addon(home, "a", "same", "Alpha");
    add_addon(home, "c", "clock", "Clock");
    ManifestCache cache;
    cache.refresh();
    EXPECT_EQ(cache.reads(), 3u);
    ASSERT_NE(cache.find("same"), nullptr);
    EXPECT_EQ(cache.find("same")->dir, find_addon("same")->dir) << "the first listed of an id";
    EXPECT_EQ(cache.find("none"), nullptr);

    cache.refresh();
    EXPECT_EQ(cache.reads(), 3u) << "nothing changed, nothing read";

    add_addon(home, "c", "clock", "Clock 2");  // replaced through a new file, as the installers do
    std::filesystem::remove_all(home.config() / "addons" / "a");
    cache.refresh();
    EXPECT_EQ(cache.reads(), 4u);
    EXPECT_EQ(cache.find("clock")->manifest.name, "Clock 2");
    EXPECT_EQ(cache.find("same")->dir.filename(), "b");
    EXPECT_EQ(cache.addons().size(), 2u);

    test::write_text(home.config() / "addons" / "c" / "addon.json", "{ cut");
    cache.refresh();
    EXPECT_EQ(cache.find("clock"), nullptr) << "a manifest that no longer parses is gone, as in the status";
}

TEST(RemoveAddonFolder, RemovesTheFolderButOnlyTheLinkOfALinkedOne)
{
    test::TempHome home;
    add_addon(home, "clock", "Clock", "Clock");
    ASSERT_TRUE(remove_addon_folder(" Clock ").ok());
    EXPECT_FALSE(std::filesystem::exists(home.config() / "addons" / "clock"));

    auto elsewhere = home.root() / "mine" / "theme";
    test::write_text(elsewhere / "addon.json", "{\"id\": \"theme\"}");
    std::filesystem::create_directory_symlink(elsewhere, home.config() / "addons" / "theme");
    ASSERT_TRUE(remove_addon_folder("theme").ok());
    EXPECT_FALSE(std::filesystem::is_symlink(home.config() / "addons" / "theme"));
    EXPECT_TRUE(std::filesystem::exists(elsewhere / "addon.json")) << "the folder behind the link stays whole";

    EXPECT_TRUE(remove_addon_folder("absent").ok());
    EXPECT_FALSE(remove_addon_folder("///").ok());
}

}  // namespace
}  // namespace trv
