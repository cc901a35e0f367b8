/*
 * Pins the text contract of add-on manifests: JSON goes in through read_addon_manifest, which
 * gives either a filled AddonManifest or an error text, and write_addon_manifest turns the struct
 * back into one fixed layout. The layout tests chain the two through the helper canonical, while
 * the tests of faults and of single members call the reader directly. Error texts are compared in
 * full or by fragment, so rewording a message breaks tests here. The last test covers
 * addon_folder_name, which turns an id into a folder name or refuses it.
 */
#include "addons/lib/addon_manifest.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// Compared for exact equality, so key order, the two-space indent, the inline [] and {} of empty
// containers and the absent final newline all count.
constexpr std::string_view k_empty_canonical = R"({
  "id": "",
  "name": "",
  "version": "",
  "author": "",
  "description": "",
  "homepage": "",
  "scope": "",
  "deck": {
    "theme": "",
    "clock": "",
    "tiles": [],
    "sounds": {},
    "extra_css": ""
  },
  "daemon": {
    "actions": []
  },
  "settings": []
})";

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failed read
// it returns an empty string, so a comparison with non-empty text fails as well.
std::string canonical(std::string_view text)
{
    auto manifest = read_addon_manifest(text);
    EXPECT_TRUE(manifest.ok()) << manifest.error();
    return manifest.ok() ? write_addon_manifest(*manifest) : std::string();
}

TEST(AddonManifest, EmptyObjectIsACompleteManifestWrittenWithEveryKey)
{
    EXPECT_EQ(canonical("{}"), k_empty_canonical);
    // Unknown keys vanish, whatever they hold; a "settings" list inside "daemon" is not the manifest's.
    EXPECT_EQ(canonical(R"( {"extra": {"a": [1, {"b": null}]}, "daemon": {"settings": [{"key": "x"}]}} )"), k_empty_canonical);
    // The array form lists values in declaration order; missing ones at the end take their defaults.
    EXPECT_EQ(canonical(R"(["", "", "", "", "", "", "", [], {"actions": []}])"), k_empty_canonical);
}

TEST(AddonManifest, WritesTheCanonicalFormOfEachField)
{
    auto text = canonical(R"({
        "id": "w", "deck": {"sounds": {"z": "2.ogg", "a": "1.ogg", "z": "3.ogg"},
                            "tiles": [{"title": "T\u0001\"/é"}]},
        "daemon": {"actions": [{"id": "go", "confirm": true, "action": {"url": "u", "kind": "http", "headers": {"b": "2", "a": "1"}}}]},
        "settings": [{"key": "k", "min": 5, "max": 0.25, "default": {"b": 5, "a": [1.5, 2]}},
                     {"key": "n", "min": 1e300, "max": null}]
    })");
    // Map keys come out sorted, and of the two "z" values the later one, 3.ogg, wins. A repeated
    // record field such as id is refused instead.
    EXPECT_NE(text.find(R"("sounds": {
      "a": "1.ogg",
      "z": "3.ogg"
    })"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("title": "T\u0001\"/é")"), std::string::npos) << text;
    // The input's only action is of kind http, so this match has to come from the tile, which gave
    // none. An action of kind none is written with its kind alone.
    EXPECT_NE(text.find(R"(        "action": {
          "kind": "none"
        })"), std::string::npos) << text;
    // kind is written first although the input puts url before it. The absent method becomes GET
    // and the absent body an empty string.
    EXPECT_NE(text.find(R"(        "confirm": true,
        "action": {
          "kind": "http",
          "method": "GET",
          "url": "u",
          "headers": {
            "a": "1",
            "b": "2"
          },
          "body": ""
        }
      })"), std::string::npos) << text;
    // A setting without a kind becomes "text". Its default may be any JSON value: object keys are
    // sorted, and 2 and 5 stay integers beside 1.5.
    EXPECT_NE(text.find(R"("kind": "text",
      "default": {
        "a": [
          1.5,
          2
        ],
        "b": 5
      })"), std::string::npos) << text;
    // min is a floating-point field, so the input's 5 is written as 5.0, unlike the 5 inside
    // default, which keeps its integer type.
    EXPECT_NE(text.find(R"("min": 5.0,
      "max": 0.25)"), std::string::npos) << text;
    // The exponent gains a plus sign, and a null limit is written out as null, not dropped.
    EXPECT_NE(text.find(R"("min": 1e+300,
      "max": null)"), std::string::npos) << text;
    // Reading the canonical text and writing it again changes nothing.
    EXPECT_EQ(canonical(text), text);
}

TEST(AddonManifest, RefusesTheWholeDocumentOnAnyFault)
{
    // error is a fragment to look for, not the whole message.
    struct Case {
        std::string_view name, text, error;
    };
    // Columns count from 1, but the reported one depends on the fault. In {"version": 2} the
    // number is at column 13 and the error names 14, the character after it; the null of homepage
    // fills columns 15 to 18 and the error names 18, its last character. For delta the string "5"
    // ends at column 66, while the error names 67, the brace that closes the action.
    const Case cases[] = {
        { "number as version", R"({"version": 2})", "invalid type: integer `2`, expected a string at line 1 column 14" },
        { "null as homepage", "{\n  \"homepage\": null\n}", "invalid type: null, expected a string at line 2 column 18" },
        { "string as confirm", R"({"daemon": {"actions": [{"confirm": "yes"}]}})", "invalid type: string \"yes\", expected a boolean" },
        { "string as min", R"({"settings": [{"min": "5"}]})", "expected f64" },
        { "repeated id", R"({"id": "a", "id": "b"})", "duplicate field `id` at line 1 column 16" },
        { "text after the document", R"({"id": "a"} x)", "trailing characters at line 1 column 13" },
        { "empty document", "", "EOF while parsing a value at line 1 column 0" },
        { "unknown action kind", R"({"deck": {"tiles": [{"action": {"kind": "teleport"}}]}})", "unknown variant `teleport`" },
        { "action field of the wrong type", R"({"daemon": {"actions": [{"action": {"kind": "volume", "delta": "5"}}]}})",
            "expected i32 at line 1 column 67" },
        { "repeated key in an action", R"({"deck": {"tiles": [{"action": {"kind": "none", "kind": "mute"}}]}})",
            "duplicate field `kind`" },
        { "record as a string", R"({"deck": "x"})", "invalid type: string \"x\", expected struct DeckAddon" },
        { "array form too long", R"({"daemon": [[], 1]})", "invalid length 2" },
        { "options hold a number", R"({"settings": [{"options": ["a", 1]}]})", "invalid type: integer `1`, expected a string" },
        { "sounds hold a number", R"({"deck": {"sounds": {"a": 1}}})", "expected a string" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto manifest = read_addon_manifest(c.text);
        // Must stop here on an accepted text, because the checks below read error().
        ASSERT_FALSE(manifest.ok());
        EXPECT_NE(manifest.error().find(c.error), std::string::npos) << manifest.error();
        // Holds for each case, including those whose fragment leaves the position out.
        EXPECT_NE(manifest.error().find(" at line "), std::string::npos) << manifest.error();
    }
}

TEST(AddonManifest, ReadsDefaultsAndValuesAsGiven)
{
    // The second setting uses the array form, filled by position: "N" lands in label and "bool" in
    // kind. The elements left off take defaults, so its default_value is null.
    auto manifest = read_addon_manifest(R"({"settings": [{"key": "k", "default": 5, "min": null}, ["n", "N", "bool"]]})");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    ASSERT_EQ(manifest->settings.size(), 2u);
    EXPECT_EQ(manifest->settings[0].kind, "text");
    EXPECT_TRUE(manifest->settings[0].default_value.is_number_integer());
    // A null min reads as no value, whereas a null homepage is an error, because only the limit is
    // optional.
    EXPECT_FALSE(manifest->settings[0].min.has_value());
    EXPECT_EQ(manifest->settings[1].label, "N");
    EXPECT_EQ(manifest->settings[1].kind, "bool");
    EXPECT_TRUE(manifest->settings[1].default_value.is_null());
}

TEST(AddonManifest, ArrayFormTakesAtMostOneElementPerField)
{
    // AddonAction has five fields, so five elements fill it exactly, with confirm in fourth place.
    auto all_five = read_addon_manifest(R"({"daemon":{"actions":[["go","Go","d",true,{"kind":"none"}]]}})");
    ASSERT_TRUE(all_five.ok()) << all_five.error();
    EXPECT_TRUE(all_five->daemon.actions.at(0).confirm);

    // One element more is refused, not ignored, and the message gives the length found, 6.
    auto six = read_addon_manifest(R"({"daemon":{"actions":[["go","Go","d",true,{"kind":"none"},1]]}})");
    ASSERT_FALSE(six.ok());
    EXPECT_TRUE(six.error().starts_with("invalid length 6, expected struct AddonAction")) << six.error();
}

// Every field holds a value no other field holds, so a key read into the wrong member shows.
TEST(AddonManifest, EachKeyFillsItsOwnField)
{
    // The second tile and the second action use the array form, so the same checks also fix the
    // order in which those elements are assigned.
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
    // The extra parentheses are needed: the preprocessor would otherwise take the commas inside
    // the braces as separators between macro arguments.
    EXPECT_EQ((std::vector<std::string> { m.id, m.name, m.version, m.author, m.description, m.homepage, m.scope, m.deck.theme, m.deck.clock }),
        (std::vector<std::string> { "id", "name", "version", "author", "description", "homepage", "scope", "theme", "clock" }));
    ASSERT_EQ(m.deck.tiles.size(), 2u);
    // Both pairs must have the same type for the braced list to compile, hence the explicit vector
    // in each.
    for (const auto& [tile, texts] : { std::pair { m.deck.tiles[0], std::vector<std::string> { "title", "subtitle", "icon", "accent" } },
             std::pair { m.deck.tiles[1], std::vector<std::string> { "t2", "s2", "i2", "a2" } } })
        EXPECT_EQ((std::vector<std::string> { tile.title, tile.subtitle, tile.icon, tile.accent }), texts);
    ASSERT_EQ(m.daemon.actions.size(), 2u);
    const auto& a = m.daemon.actions[0];
    EXPECT_EQ((std::vector<std::string> { a.id, a.label, a.description }), (std::vector<std::string> { "a-id", "label", "a-description" }));
    EXPECT_TRUE(a.confirm);
    const auto& b = m.daemon.actions[1];
    EXPECT_EQ((std::vector<std::string> { b.id, b.label, b.description }), (std::vector<std::string> { "b-id", "b-label", "b-description" }));
    EXPECT_FALSE(b.confirm);
    EXPECT_EQ(m.deck.extra_css, "css");

    // Keys that are only checked still refuse a value of the wrong type.
    for (const char* text : { R"({"author": 1})", R"({"homepage": 1})", R"({"deck": {"extra_css": 1}})",
             R"({"deck": {"tiles": [{"action": 1}]}})", R"({"settings": [{"min": "x"}]})" }) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(read_addon_manifest(text).ok());
    }
}

TEST(AddonFolderName, FollowsTheFolderNameRule)
{
    struct Case {
        std::string_view name, id, folder;
    };
    // The results follow from lowercasing, one dash per unaccepted character, and trimming of dots
    // and dashes at the start. "../x" passes through "..-x" to "x". Ж takes two bytes in UTF-8 but
    // gives one dash, so "aЖЖb" becomes "a--b", not four dashes.
    const Case cases[] = {
        { "spaces become dashes", "My Addon", "my-addon" },
        { "trimmed, dots and underscores kept", "  Weather.Tiles_2 \n", "weather.tiles_2" },
        { "a climbing id loses its dots and slash", "../x", "x" },
        { "each character replaced, runs kept", "a//b", "a--b" },
        { "non-ASCII letters replaced one each", "Ж-Plus", "plus" },
        { "inner Cyrillic becomes one dash each", "aЖЖb", "a--b" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto folder = addon_folder_name(c.id);
        ASSERT_TRUE(folder.ok()) << folder.error();
        EXPECT_EQ(*folder, c.folder);
    }
    // Nothing usable remains of these: the Cyrillic word turns into dashes only, and dots or
    // dashes alone do not make a name. All of them get the same message.
    for (std::string_view refused : { "Погода", "...", "", " - " }) {
        SCOPED_TRACE(refused);
        auto folder = addon_folder_name(refused);
        ASSERT_FALSE(folder.ok());
        EXPECT_EQ(folder.error(), "у аддона должно быть имя из букв, цифр, '-', '_' или '.'");
    }
}

}  // namespace
}  // namespace trv
