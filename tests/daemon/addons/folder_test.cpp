/*
 * Checks the addon folder code on a temporary home: listing, lookup by id, loading and saving one
 * manifest, and writing the example addon. A listed entry is reached through a pointer and carries
 * the folder it came from beside the manifest, which is how the lookup test tells two addons of
 * one id apart. Some tests change files between calls and expect the next call to see the change.
 */
#include "addons/folder.hpp"
#include "addons/manifest_cache.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace trv {
namespace {

// The mask can only be read by setting a new one, so it is set to 0 and put back at once. It
// belongs to the whole process: a file another thread created in between would get no mask.
mode_t current_umask()
{
    mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void add_addon(const test::TempHome& home, const std::string& folder, const std::string& manifest)
{
    test::write_text(home.config() / "addons" / folder / "addon.json", manifest);
}

std::vector<std::string> ids_of(const std::vector<SharedAddon>& addons)
{
    std::vector<std::string> ids;
    for (const auto& addon : addons)
        ids.push_back(addon->manifest.id);
    return ids;
}

TEST(ListAddons, NoAddonsFolderGivesNone)
{
    test::TempHome home;
    EXPECT_TRUE(list_addons().empty());
}

TEST(ListAddons, ListsValidManifestsByLowerCasedNameAndSkipsTheRest)
{
    test::TempHome home;
    add_addon(home, "weather", R"({
        "id": "weather", "name": "Жук", "version": "1.2", "scope": "deck",
        "deck": { "theme": "   ", "tiles": [ {"title": "a"}, {"title": "b"}, {} ] },
        "unknown": { "nested": [1, {"x": null}] }
    })");
    // With a blank id the folder name `clock-folder` becomes the id.
    add_addon(home, "clock-folder", R"({
        "id": "  ", "name": "Beta", "description": "часы",
        "deck": { "theme": "theme.css", "clock": "digital", "sounds": {"tap": "a.ogg", "tap": "b.ogg"} },
        "daemon": { "actions": [
            { "id": "ping", "label": "Ping", "description": "d", "confirm": true, "action": {"kind": "shell", "command": "true"} },
            [ "note", "Note" ]
        ] },
        "settings": [ { "key": "name", "default": {"a": 1}, "min": 5, "max": null } ]
    })");
    add_addon(home, "second", R"({"id": "second", "name": "alpha2"})");
    add_addon(home, "melon", R"({"id": "melon", "name": "арбуз"})");
    // From here down each entry has one thing wrong and must be left out without spoiling the
    // listing: a number as version, a repeated key, an unknown action kind, text after the object,
    // a folder in place of the file, no file, and a plain file beside the folders.
    add_addon(home, "wrong-type", R"({"id": "bad", "name": "a", "version": 2})");
    add_addon(home, "repeated-id", R"({"id": "x", "id": "y", "name": "a"})");
    add_addon(home, "unknown-action", R"({"id": "u", "name": "a", "daemon": {"actions": [{"action": {"kind": "teleport"}}]}})");
    add_addon(home, "trailing", R"({"id": "t", "name": "a"} x)");
    std::filesystem::create_directories(home.config() / "addons" / "unreadable" / "addon.json");
    std::filesystem::create_directories(home.config() / "addons" / "empty-folder");
    test::write_text(home.config() / "addons" / "notes.txt", R"({"id": "file"})");

    auto addons = list_addons();
    // Sorted by lower-cased name: alpha2, beta, арбуз, жук.
    ASSERT_EQ(ids_of(addons), (std::vector<std::string> { "second", "clock-folder", "melon", "weather" }));

    const AddonManifest& clock = addons[1]->manifest;
    EXPECT_EQ(clock.name, "Beta");
    EXPECT_EQ(clock.description, "часы");
    EXPECT_EQ(clock.deck.theme, "theme.css");
    ASSERT_EQ(clock.daemon.actions.size(), 2u);
    EXPECT_EQ(clock.daemon.actions[0].id, "ping");
    EXPECT_TRUE(clock.daemon.actions[0].confirm);
    EXPECT_EQ(clock.daemon.actions[1].label, "Note");
    EXPECT_FALSE(clock.daemon.actions[1].confirm);

    auto weather = summarize_addon(addons[3]->manifest, { "Weather", "weather" });
    EXPECT_TRUE(weather.enabled);
    EXPECT_EQ(weather.tiles, 3u);
    EXPECT_FALSE(weather.has_theme);
    EXPECT_TRUE(weather.actions.empty());
    EXPECT_FALSE(summarize_addon(addons[3]->manifest, { "Weather" }).enabled);

    JsonWriter writer;
    write_json(writer, summarize_addon(clock, {}));
    EXPECT_EQ(writer.text(),
        R"({"id":"clock-folder","name":"Beta","version":"","description":"часы","scope":"","enabled":false,)"
        R"("actions":[{"id":"ping","label":"Ping","description":"d","confirm":true},)"
        R"({"id":"note","label":"Note","description":"","confirm":false}],"tiles":0,"has_theme":true,"has_clock":true})");
}

TEST(ListAddons, FollowsALinkedAddonFolder)
{
    test::TempHome home;
    test::write_text(home.root() / "elsewhere" / "addon.json", R"({"id": "linked", "name": "Linked"})");
    std::filesystem::create_directories(home.config() / "addons");
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", home.config() / "addons" / "link");
    EXPECT_EQ(ids_of(list_addons()), (std::vector<std::string> { "linked" }));
}

// Two addons share the id `dup`. The listing sorts by lower-cased name, `a` before `b`, so the one
// in folder `two` is found although it was written second. A padded id is not trimmed: ` x ` is
// found with its spaces and not as `x`.
TEST(FindAddon, FindsTheFirstListedOfTheExactId)
{
    test::TempHome home;
    // Asked before the addons folder exists, which gives an empty result and not an error.
    EXPECT_FALSE(find_addon("x"));
    add_addon(home, "one", R"({"id": "dup", "name": "b"})");
    add_addon(home, "two", R"({"id": "dup", "name": "A"})");
    add_addon(home, "spaced", R"({"id": " x ", "name": "c"})");
    auto found = find_addon("dup");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, home.config() / "addons" / "two");
    EXPECT_FALSE(find_addon("x"));
    EXPECT_TRUE(find_addon(" x "));
}

TEST(AddonFolder, LoadsAndSavesManifestsWithTheirErrors)
{
    test::TempHome home;
    auto folder = home.root() / "a" / "b";
    auto missing = load_addon_manifest(folder);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    AddonManifest manifest;
    manifest.id = "saved";
    // Neither `a` nor `a/b` exists yet; saving creates both.
    ASSERT_TRUE(save_addon_manifest(folder, manifest).ok());
    // The usual mode of a new file: with a mask of 022 this is 0644. A file written under a
    // private temporary mode and then renamed would fail here.
    EXPECT_EQ(test::file_mode(folder / "addon.json") & 0777, 0666u & ~current_umask());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1) << "a side file was left behind";
    auto loaded = load_addon_manifest(folder);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->manifest.id, "saved");

    // Loading again must read the new text and not hand out the manifest loaded above.
    test::write_text(folder / "addon.json", "{");
    auto broken = load_addon_manifest(folder);
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with("addon.json: EOF while parsing a value")) << broken.error();
}

TEST(AddonFolder, ExampleAddonIsRewrittenWhole)
{
    test::TempHome home;
    auto folder = write_example_addon();
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(*folder, home.config() / "addons" / "example");
    std::string first = test::read_text(*folder / "addon.json");
    // Stands for an edit of the example, which the second call is expected to overwrite, giving
    // the first text again.
    test::write_text(*folder / "addon.json", "{\"id\": \"edited\"}");
    ASSERT_TRUE(write_example_addon().ok());
    EXPECT_EQ(test::read_text(*folder / "addon.json"), first);
    auto example = find_addon("example");
    ASSERT_TRUE(example);
    const AddonManifest& m = example->manifest;
    EXPECT_EQ(m.name, "Example addon");
    ASSERT_EQ(m.deck.tiles.size(), 1u);
    EXPECT_EQ(m.deck.tiles[0].icon, "\uE8B6");
    ASSERT_EQ(m.daemon.actions.size(), 1u);
    EXPECT_EQ(action_kind(m.daemon.actions[0].action), "shell");
    ASSERT_EQ(m.settings.size(), 1u);
    EXPECT_EQ(m.settings[0].default_value, "deck");
    // The raw string spans a line break and ten spaces, so it checks that the example is written
    // indented and that `kind` comes before `url`.
    EXPECT_NE(first.find(R"("kind": "url",
          "url": "https://)"), std::string::npos) << first;
}

}  // namespace
}  // namespace trv
