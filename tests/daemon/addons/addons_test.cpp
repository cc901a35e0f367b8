/*
 * Writes addon folders into a temporary home and checks what reading them yields: which manifests
 * are listed and in what order, how one is summarised as JSON, and how strictly the manifest
 * reader takes types and lengths. `list_addons` gets no path and finds the folder through the
 * home, so a `TempHome` has to exist before it is called. The tests of the reader work on text
 * alone and touch no files.
 */
#include "addons/addons.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

void add_addon(const test::TempHome& home, const std::string& folder, const std::string& manifest)
{
    test::write_text(home.config() / "addons" / folder / "addon.json", manifest);
}

// Keeps the order of the listing, so comparing the result checks the sorting too.
std::vector<std::string> ids_of(const std::vector<AddonManifest>& addons)
{
    std::vector<std::string> ids;
    for (const auto& addon : addons)
        ids.push_back(addon.id);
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
    // The theme is all spaces and counts as no theme, the empty third tile counts as a tile, and
    // the unknown key is passed over.
    add_addon(home, "weather", R"({
        "id": "weather", "name": "Жук", "version": "1.2", "scope": "deck",
        "deck": { "theme": "   ", "tiles": [ {"title": "a"}, {"title": "b"}, {} ] },
        "unknown": { "nested": [1, {"x": null}] }
    })");
    // A blank id gives way to the folder's name. The repeated `tap` among the sounds is accepted,
    // unlike a repeated top-level `id` further down, and the second action uses the array form,
    // whose values go by position.
    add_addon(home, "clock-folder", R"({
        "id": "  ", "name": "Beta", "description": "часы",
        "deck": { "theme": "theme.css", "clock": "digital", "sounds": {"tap": "a.ogg", "tap": "b.ogg"} },
        "daemon": { "actions": [
            { "id": "ping", "label": "Ping", "description": "d", "confirm": true, "action": {"kind": "shell", "command": "true"} },
            [ "note", "Note" ]
        ] },
        "settings": [ { "key": "name", "default": {"a": 1}, "min": 5, "max": null } ]
    })");
    // Compared as raw text, `Beta` would come before `alpha2`; lower-casing puts it after.
    add_addon(home, "second", R"({"id": "second", "name": "alpha2"})");
    add_addon(home, "melon", R"({"id": "melon", "name": "арбуз"})");
    // The manifests meant to be skipped are named `a`, so one that slipped through would show at
    // the front of the list.
    add_addon(home, "wrong-type", R"({"id": "bad", "name": "a", "version": 2})");
    add_addon(home, "repeated-id", R"({"id": "x", "id": "y", "name": "a"})");
    add_addon(home, "unknown-action", R"({"id": "u", "name": "a", "daemon": {"actions": [{"action": {"kind": "teleport"}}]}})");
    add_addon(home, "trailing", R"({"id": "t", "name": "a"} x)");
    // A folder in the place of `addon.json` exists as a path but cannot be read as a file.
    std::filesystem::create_directories(home.config() / "addons" / "unreadable" / "addon.json");
    std::filesystem::create_directories(home.config() / "addons" / "empty-folder");
    test::write_text(home.config() / "addons" / "notes.txt", R"({"id": "file"})");

    auto addons = list_addons();
    // Sorted by lower-cased name: alpha2, beta, арбуз, жук.
    ASSERT_EQ(ids_of(addons), (std::vector<std::string> { "second", "clock-folder", "melon", "weather" }));

    const AddonManifest& clock = addons[1];
    EXPECT_EQ(clock.name, "Beta");
    EXPECT_EQ(clock.description, "часы");
    EXPECT_EQ(clock.deck_theme, "theme.css");
    ASSERT_EQ(clock.daemon_actions.size(), 2u);
    EXPECT_EQ(clock.daemon_actions[0].id, "ping");
    EXPECT_TRUE(clock.daemon_actions[0].confirm);
    EXPECT_EQ(clock.daemon_actions[1].label, "Note");
    EXPECT_FALSE(clock.daemon_actions[1].confirm);

    // The enabled list is matched against the id with its letter case: `Weather` alone does not
    // switch `weather` on.
    auto weather = summarize_addon(addons[3], { "Weather", "weather" });
    EXPECT_TRUE(weather.enabled);
    EXPECT_EQ(weather.tiles, 3u);
    EXPECT_FALSE(weather.has_theme);
    EXPECT_TRUE(weather.actions.empty());
    EXPECT_FALSE(summarize_addon(addons[3], { "Weather" }).enabled);

    JsonWriter writer;
    write_json(writer, summarize_addon(clock, {}));
    // Compared as exact text, so key order counts. Values absent from the manifest come out as
    // empty strings, and `tiles` is the number of tiles, not the tiles themselves.
    EXPECT_EQ(writer.text(),
        R"({"id":"clock-folder","name":"Beta","version":"","description":"часы","scope":"","enabled":false,)"
        R"("actions":[{"id":"ping","label":"Ping","description":"d","confirm":true},)"
        R"({"id":"note","label":"Note","description":"","confirm":false}],"tiles":0,"has_theme":true,"has_clock":true})");
}

// The array form has five places: id, label, description, confirm and action. Five values are
// accepted, and a sixth is an error instead of being ignored.
TEST(AddonManifest, ArrayFormTakesAtMostOneElementPerField)
{
    auto all_five = read_addon_manifest(R"({"daemon":{"actions":[["go","Go","d",true,{"kind":"none"}]]}})");
    ASSERT_TRUE(all_five.ok()) << all_five.error();
    EXPECT_TRUE(all_five->daemon_actions.at(0).confirm);

    auto six = read_addon_manifest(R"({"daemon":{"actions":[["go","Go","d",true,{"kind":"none"},1]]}})");
    ASSERT_FALSE(six.ok());
    EXPECT_EQ(six.error(), "invalid length 6, expected fewer elements in array");
}

// Every field holds a value no other field holds, so a key read into the wrong member shows.
TEST(ReadAddonManifest, EachKeyFillsItsOwnField)
{
    auto read = read_addon_manifest(R"({
        "id": "id", "name": "name", "version": "version", "author": "author", "description": "description",
        "homepage": "homepage", "scope": "scope",
        "deck": { "theme": "theme", "clock": "clock", "extra_css": "css",
                  "tiles": [ {"title": "title", "subtitle": "subtitle", "icon": "icon", "accent": "accent"},
                             ["t2", "s2", "i2", "a2"] ] },
        "daemon": { "actions": [ {"id": "a-id", "label": "label", "description": "a-description", "confirm": true},
                                 ["b-id", "b-label", "b-description", false] ] }
    })");
    ASSERT_TRUE(read.ok()) << read.error();
    const AddonManifest& m = *read;
    EXPECT_EQ((std::vector<std::string> { m.id, m.name, m.version, m.description, m.scope, m.deck_theme, m.deck_clock }),
        (std::vector<std::string> { "id", "name", "version", "description", "scope", "theme", "clock" }));
    ASSERT_EQ(m.deck_tiles.size(), 2u);
    // The second tile is given as an array, so this also fixes the order title, subtitle, icon,
    // accent.
    for (const auto& [tile, texts] : { std::pair { m.deck_tiles[0], std::vector<std::string> { "title", "subtitle", "icon", "accent" } },
             std::pair { m.deck_tiles[1], std::vector<std::string> { "t2", "s2", "i2", "a2" } } })
        EXPECT_EQ((std::vector<std::string> { tile.title, tile.subtitle, tile.icon, tile.accent }), texts);
    ASSERT_EQ(m.daemon_actions.size(), 2u);
    const auto& a = m.daemon_actions[0];
    EXPECT_EQ((std::vector<std::string> { a.id, a.label, a.description }), (std::vector<std::string> { "a-id", "label", "a-description" }));
    EXPECT_TRUE(a.confirm);
    const auto& b = m.daemon_actions[1];
    EXPECT_EQ((std::vector<std::string> { b.id, b.label, b.description }), (std::vector<std::string> { "b-id", "b-label", "b-description" }));
    EXPECT_FALSE(b.confirm);

    // Keys that are only checked still refuse a value of the wrong type.
    for (const char* text : { R"({"author": 1})", R"({"homepage": 1})", R"({"deck": {"extra_css": 1}})",
             R"({"deck": {"tiles": [{"action": 1}]}})", R"({"settings": [{"min": "x"}]})" }) {
        SCOPED_TRACE(text);
        // Each text has a single value of the wrong type, and one is enough to refuse the whole
        // manifest.
        EXPECT_FALSE(read_addon_manifest(text).ok());
    }
}

TEST(ListAddons, FollowsALinkedAddonFolder)
{
    test::TempHome home;
    test::write_text(home.root() / "elsewhere" / "addon.json", R"({"id": "linked", "name": "Linked"})");
    std::filesystem::create_directories(home.config() / "addons");
    std::filesystem::create_directory_symlink(home.root() / "elsewhere", home.config() / "addons" / "link");
    // The id comes from the manifest, not from the name of the link.
    EXPECT_EQ(ids_of(list_addons()), (std::vector<std::string> { "linked" }));
}

}  // namespace
}  // namespace trv
