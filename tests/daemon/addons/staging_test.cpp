#include "addons/folder.hpp"
#include "addons/staging.hpp"
#include "test_support.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace trv {
namespace {

namespace fs = std::filesystem;

// What an install notes when it switches an addon off during its swap: the id and the identity of the
// folder it set aside.
std::string switched_off_note(const std::string& id, const fs::path& set_aside)
{
    struct stat info {};
    EXPECT_EQ(::lstat(set_aside.c_str(), &info), 0) << set_aside;
    return id + "\n" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// What a killed install leaves, step by step: the new addon being built in "addon", the old one renamed
// into "aside/<name>", the new one renamed into the addons folder, the id it switched off noted.
struct Leftover {
    std::string_view name;
    bool building = false;    // "addon" still in the staging folder
    bool set_aside = false;   // the old addon in "aside/a"
    bool new_in_place = false;
    bool switched_off = false;
    std::string_view expected;  // what addons/a holds afterwards
    std::vector<std::string> switched_back_on;
};

TEST(StagedInstallRecovery, PutsTheOldAddonBackUnlessTheNewOneWentIn)
{
    const Leftover cases[] = {
        { .name = "killed during a download", .expected = "old" },
        { .name = "killed while building", .building = true, .expected = "old" },
        { .name = "killed with the old addon set aside",
            .building = true,
            .set_aside = true,
            .switched_off = true,
            .expected = "old",
            .switched_back_on = { "a" } },
        { .name = "killed after the swap", .set_aside = true, .new_in_place = true, .switched_off = true, .expected = "new" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto place = addons_dir() / "a";
        auto stage = addons_staging_dir() / "0123456789ab-a";
        test::write_text(stage / "download", "partial");
        if (c.building)
            test::write_text(stage / "addon" / "addon.json", "new");
        test::write_text((c.set_aside ? stage / "aside" / "a" : place) / "addon.json", "old");
        if (c.switched_off)
            test::write_text(stage / "switched-off", switched_off_note("a", stage / "aside" / "a"));
        if (c.new_in_place)
            test::write_text(place / "addon.json", "new");

        EXPECT_EQ(recover_staged_installs(), c.switched_back_on);
        EXPECT_EQ(test::folder_contents(place), (std::map<std::string, std::string> { { "addon.json", std::string(c.expected) } }));
        EXPECT_TRUE(test::folder_contents(addons_staging_dir()).empty());
    }
}

TEST(StagedInstallRecovery, KeepsAStagingFolderWhoseOldAddonCannotGoBack)
{
    test::TempHome home;
    auto stage = addons_staging_dir() / "0123456789ab-a";
    test::write_text(stage / "aside" / "a" / "addon.json", "old");
    // A file where the addons folder should be: the old addon has nowhere to go and must not be lost.
    test::write_text(addons_dir(), "not a folder");
    EXPECT_TRUE(recover_staged_installs().empty());
    EXPECT_EQ(test::read_text(stage / "aside" / "a" / "addon.json"), "old");
}

// Links planted in the staging folder by someone who can write to the configuration folder.
TEST(StagedInstallRecovery, FollowsNoLinkAndRemovesEveryLinkItFinds)
{
    struct Case {
        std::string_view name;
        // Plants the links in `stage` (a staging folder of a killed install) pointing into `outside`.
        std::function<void(const fs::path& stage, const fs::path& outside)> plant;
        std::vector<fs::path> links;  // relative to the configuration folder; all gone afterwards
    };
    const Case cases[] = {
        { "the staging folder is a link",
            [](const fs::path&, const fs::path& outside) {
                fs::remove_all(addons_staging_dir());
                fs::create_directory_symlink(outside, addons_staging_dir());
            },
            { ".addons-staging" } },
        { "aside is a link",
            [](const fs::path& stage, const fs::path& outside) {
                test::write_text(stage / "addon" / "addon.json", "new");
                fs::create_directory_symlink(outside, stage / "aside");
            },
            { ".addons-staging/0123456789ab-a/aside" } },
        { "a staging folder is a link",
            [](const fs::path& stage, const fs::path& outside) {
                fs::remove_all(stage);
                fs::create_directory_symlink(outside, stage);
            },
            { ".addons-staging/0123456789ab-a" } },
        { "the note is a link to a file",
            [](const fs::path& stage, const fs::path& outside) {
                test::write_text(stage / "addon" / "addon.json", "new");
                test::write_text(stage / "aside" / "evil" / "addon.json", "old");
                fs::create_symlink(outside / "evil", stage / "switched-off");
            },
            { ".addons-staging/0123456789ab-a/switched-off" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto outside = home.root() / "outside";
        test::write_text(outside / "evil" / "addon.json", "theirs");
        test::write_text(outside / "keep.txt", "evil\n1:1");
        auto before = test::folder_contents(outside);
        auto stage = addons_staging_dir() / "0123456789ab-a";
        fs::create_directories(stage);
        c.plant(stage, outside);

        EXPECT_TRUE(recover_staged_installs().empty()) << "an id from a linked note was switched on";
        EXPECT_EQ(test::folder_contents(outside), before) << "recovery emptied or moved what a link points at";
        for (const auto& link : c.links)
            EXPECT_FALSE(fs::is_symlink(home.config() / link)) << link;
        EXPECT_FALSE(fs::exists(addons_dir() / "keep.txt"));
    }
}

TEST(StagedInstallRecovery, SwitchesOnOnlyTheFolderTheInstallSetAside)
{
    test::TempHome home;
    auto stage = addons_staging_dir() / "0123456789ab-evil";
    test::write_text(stage / "addon" / "addon.json", "new");
    test::write_text(stage / "aside" / "evil" / "addon.json", R"({"id": "evil"})");
    test::write_text(stage / "switched-off", "evil");
    EXPECT_TRUE(recover_staged_installs().empty()) << "a planted folder and note switched an addon on";

    // A note naming one folder while another was set aside under its name.
    test::write_text(stage / "addon" / "addon.json", "new");
    test::write_text(stage / "aside" / "b" / "addon.json", "b");
    test::write_text(home.root() / "other" / "addon.json", "other");
    test::write_text(stage / "switched-off", switched_off_note("b", home.root() / "other"));
    EXPECT_TRUE(recover_staged_installs().empty());
}

}  // namespace
}  // namespace trv
