#include "addons/folder.hpp"
#include "addons/staging.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

namespace fs = std::filesystem;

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
        { .name = "killed while building", .building = true, .switched_off = true, .expected = "old", .switched_back_on = { "a" } },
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
        if (c.switched_off)
            test::write_text(stage / "switched-off", "a");
        test::write_text((c.set_aside ? stage / "aside" / "a" : place) / "addon.json", "old");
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

}  // namespace
}  // namespace trv
