// The addons page's rules: which installer a typed path reaches, and how stored setting values read in
// each editor and are written back.
#include "addons/page/addons_model.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace trv {
namespace {

// Each row runs through both steps in the order the page needs: the typed text is expanded to a
// path, then the path is classified. Whether it is a directory is passed in, so no files have to
// exist.
TEST(AddonImport, PathsReachTheirInstaller)
{
    struct Case {
        const char* name;
        const char* typed;
        const char* home;
        bool directory;
        const char* path;
        ImportKind kind;
    };
    // The directory flag outranks the extension, so "/x/y.json" as a directory is a Folder.
    // Extensions match in either case, but the path keeps the case as typed. "/x/.css" is
    // Unsupported because a name that starts with its only dot has no extension in
    // std::filesystem. A tilde is replaced only when a slash follows it and a home is given;
    // otherwise it stays in the path.
    const Case cases[] = {
        { "upper-case style sheet", " /x/Night.CSS ", nullptr, false, "/x/Night.CSS", ImportKind::ThemeCss },
        { "any json file", "/x/manifest.json", nullptr, false, "/x/manifest.json", ImportKind::ManifestFile },
        { "zip is an archive", "/x/a.zip", nullptr, false, "/x/a.zip", ImportKind::Archive },
        { "trvaddon is an archive", "/x/a.TrvAddon", nullptr, false, "/x/a.TrvAddon", ImportKind::Archive },
        { "a directory named like a manifest", "/x/y.json", nullptr, true, "/x/y.json", ImportKind::Folder },
        { "another extension", "/x/notes.txt", nullptr, false, "/x/notes.txt", ImportKind::Unsupported },
        { "no extension", "/x/README", nullptr, false, "/x/README", ImportKind::Unsupported },
        { "a name that is only a dot and css", "/x/.css", nullptr, false, "/x/.css", ImportKind::Unsupported },
        { "tilde with HOME", "~/a.zip", "/home/u", false, "/home/u/a.zip", ImportKind::Archive },
        { "tilde without HOME", "~/a.zip", nullptr, false, "~/a.zip", ImportKind::Archive },
        { "tilde and a user name", "~bob/a.zip", "/home/u", false, "~bob/a.zip", ImportKind::Archive },
        { "empty", "   ", "/home/u", false, "", ImportKind::Unsupported },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = expand_import_path(c.typed, c.home);
        EXPECT_EQ(path.string(), c.path);
        EXPECT_EQ(import_kind(path, c.directory), c.kind);
    }
}

TEST(AddonImport, NamesComeFromTheFileWithoutItsExtension)
{
    EXPECT_EQ(import_name("/x/Night.CSS", "theme"), "Night");
    // Only the last extension is dropped, so "clock.v2.trvaddon" keeps its inner dot. The second
    // argument is the name used when the file's own name can't be.
    EXPECT_EQ(import_name("/x/clock.v2.trvaddon", "addon"), "clock.v2");
    EXPECT_EQ(import_name("/x/\xff\xfe.zip", "addon"), "addon") << "not UTF-8";
}

TEST(AddonSettings, ColoursReadInEveryAcceptedFormAndFallBack)
{
    const Rgba accent { 1, 2, 3, 255 };
    struct Case {
        const char* name;
        nlohmann::json value;
        Rgba colour;
    };
    // Short forms double each digit, so "#abc8" gives aa, bb, cc and alpha 88. There are two
    // fallbacks: a string that is not a valid colour takes the accent passed in, while a value
    // that is not a string takes a fixed colour whatever the accent is.
    const Case cases[] = {
        { "three digits doubled", "#abc", { 0xaa, 0xbb, 0xcc, 255 } },
        { "six upper-case digits", "#AABBCC", { 0xaa, 0xbb, 0xcc, 255 } },
        { "four digits with alpha", "#abc8", { 0xaa, 0xbb, 0xcc, 0x88 } },
        { "eight digits", "#11223380", { 0x11, 0x22, 0x33, 0x80 } },
        { "no hash", "aabbcc", accent },
        { "empty", "", accent },
        { "five digits", "#abcde", accent },
        { "a bad digit", "#abg", accent },
        { "a number", 5, { 0x3f, 0xd2, 0xff, 255 } },
        { "null", nullptr, { 0x3f, 0xd2, 0xff, 255 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setting_colour(c.value, accent), c.colour);
    }
    // 0.5 * 255 = 127.5, which rounds up to 128, or 80 in hexadecimal. Truncation would give 7f.
    EXPECT_EQ(colour_setting_text(1.0f, 0.5f, 0.0f), "#ff8000");
    // 2.0 clamps to ff and -1.0 to 00, while 0xab / 255 must come back as exactly ab.
    EXPECT_EQ(colour_setting_text(2.0f, -1.0f, 0xab / 255.0f), "#ff00ab") << "out of range clamps";
}

TEST(AddonSettings, NumberRangeNeedsAMinimum)
{
    AddonField field;
    field.max = 10;
    EXPECT_FALSE(number_range(field).bounded) << "max alone has no effect";
    // Adding the minimum is what switches the range on; the maximum set earlier then counts as
    // well.
    field.min = -2;
    NumberRange both = number_range(field);
    EXPECT_TRUE(both.bounded);
    EXPECT_EQ(both.min, -2);
    EXPECT_EQ(both.max, 10);
    field.max.reset();
    // With a minimum and no maximum the range is still bounded, and its upper end is the largest
    // double.
    EXPECT_EQ(number_range(field).max, std::numeric_limits<double>::max());
}

TEST(AddonSettings, StoredValuesWinOverDefaultsAndReadByKind)
{
    AddonsCfg addons;
    addons.values["clock"]["size"] = 14;
    AddonField size { .key = "size", .default_value = 10 };
    AddonField style { .key = "style", .default_value = "round" };
    // The lookup goes by addon id first and then by key. "clock" has a stored size of 14, "style"
    // has no stored value and takes its default, and "other" has no values at all, so the same
    // field gives 10.
    EXPECT_EQ(setting_value(addons, "clock", size), 14);
    EXPECT_EQ(setting_value(addons, "clock", style), "round");
    EXPECT_EQ(setting_value(addons, "other", size), 10);

    EXPECT_TRUE(setting_bool(true));
    // Readers don't convert between kinds. A stored value of the wrong kind reads as false, 0 or
    // empty text, so "2.5" as text is 0 and not 2.5.
    EXPECT_FALSE(setting_bool("true"));
    EXPECT_EQ(setting_number(2.5), 2.5);
    EXPECT_EQ(setting_number("2.5"), 0);
    EXPECT_EQ(setting_text("deck"), "deck");
    EXPECT_EQ(setting_text(7), "");
    EXPECT_TRUE(choice_selected("a", "a"));
    EXPECT_FALSE(choice_selected(nullptr, "a"));
}

TEST(AddonSettings, ForgettingAnAddonDropsItsSwitchAndEveryValue)
{
    AddonsCfg addons;
    set_addon_enabled(addons, "clock", true);
    // Repeated on purpose: enabling twice must leave one "clock" in the list checked below.
    set_addon_enabled(addons, "clock", true);
    set_addon_enabled(addons, "theme", true);
    set_addon_value(addons, "clock", "size", 3);
    set_addon_value(addons, "theme", "tint", "#fff");
    EXPECT_EQ(addons.enabled, (std::vector<std::string> { "clock", "theme" }));
    forget_addon(addons, "clock");
    EXPECT_EQ(addons.enabled, std::vector<std::string> { "theme" });
    // `count` does not create the key, whereas `operator[]` would add an empty "clock" and hide
    // whether it was dropped.
    EXPECT_EQ(addons.values.count("clock"), 0u);
    EXPECT_EQ(addons.values["theme"]["tint"], "#fff");
}

TEST(AddonCard, DetailsAndCaptions)
{
    // Each part is trimmed first and the separator appears only between two parts that are not
    // empty, so a missing version leaves plain "both".
    EXPECT_EQ(addon_details({ .version = " 1.0 ", .scope = "deck" }), "1.0 · deck");
    EXPECT_EQ(addon_details({ .version = "", .scope = " both" }), "both");
    // An empty label falls back to the action's id, so a button still has a caption.
    EXPECT_EQ(action_caption({ .id = "notify", .label = "" }), "notify");
    EXPECT_EQ(action_caption({ .id = "notify", .label = "Send" }), "Send");
}

}  // namespace
}  // namespace trv
