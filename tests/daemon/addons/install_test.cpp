/*
 * Installs addons from archives, plain text, folders, manifest files and style sheets into a
 * temporary home and compares the resulting folders. The fixture points TMPDIR into that home and
 * checks after each test that neither it nor the staging folder keeps anything. Refusals are
 * tested for their message and for leaving an addon installed before untouched. The last two tests
 * fork a child that dies in the middle of an install, after which the parent runs the recovery and
 * looks at what is left.
 */
#include "addons/install.hpp"
#include "addons/manifest_cache.hpp"
#include "addons/staging.hpp"
#include "test_support.hpp"
#include "zip_writer.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace trv {
namespace {

namespace fs = std::filesystem;
using test::make_zip;
using test::ZipSpec;

// A private home and a temporary folder of the test's own, which every install must leave empty, as it
// must leave the staging folder.
class AddonInstall : public ::testing::Test {
protected:
    AddonInstall()
    {
        fs::create_directories(tmp());
        const char* old = std::getenv("TMPDIR");
        // Copied, since the pointer from `getenv` need not stay good after `setenv`. An empty
        // optional means the variable was not set, which the destructor restores by removing it.
        m_old_tmpdir = old ? std::optional<std::string>(old) : std::nullopt;
        ::setenv("TMPDIR", tmp().c_str(), 1);
    }
    ~AddonInstall() override
    {
        if (m_old_tmpdir)
            ::setenv("TMPDIR", m_old_tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Runs before the destructor, and also after a test that stopped at a failed ASSERT, while the
    // home and TMPDIR are still in place.
    void TearDown() override
    {
        EXPECT_TRUE(fs::is_empty(tmp())) << "the temporary folder keeps files";
        EXPECT_TRUE(test::folder_contents(addons_staging_dir()).empty()) << "the staging folder keeps files";
    }

    fs::path tmp() const { return home.root() / "tmp"; }
    fs::path addon(const std::string& name) const { return home.config() / "addons" / name; }

    test::TempHome home;
    std::optional<std::string> m_old_tmpdir;
};

// Lists paths relative to the folder, with a slash after those of folders. Sorted, because the
// order of directory iteration is unspecified.
std::vector<std::string> files_under(const fs::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files.push_back(fs::relative(entry.path(), folder).string() + (entry.is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
}

// A manifest of `count` settings: about 18 bytes each as given, about 95 when written compactly and 190
// when written pretty.
std::string manifest_with_settings(const std::string& head, size_t count)
{
    std::string text = "{" + head + R"(, "settings": [)";
    for (size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + std::string(R"({"key":"k)") + std::to_string(i) + "\"}";
    return text + "]}";
}

TEST_F(AddonInstall, ArchiveInATopFolderIsInstalledUnderItsIdWithEveryFile)
{
    // `pack/` is stripped because the manifest lies there. The last two entries lie outside it and
    // must not appear in the result. Mode 0120777 marks a symbolic link.
    auto bytes = make_zip({
        { .name = "pack/addon.json", .data = R"({"id": "My Addon", "name": "Mine", "deck": {"theme": "t.css"}})" },
        { .name = "pack/t.css", .data = "body{}" },
        { .name = "pack/img/", .data = "", .method = 0 },
        { .name = "pack/img/a.png", .data = "png" },
        { .name = "pack/link", .data = "/etc/passwd", .unix_mode = 0120777 },
        { .name = "../escape.txt", .data = "no" },
        { .name = "/etc/x", .data = "kept inside" },
    });
    auto installed = install_addon_archive("pack", bytes);
    ASSERT_TRUE(installed.ok()) << installed.error();
    // The id `My Addon` is turned into `my-addon`, which names the folder and is written back into
    // the manifest; the name passed in, `pack`, is not used for either.
    EXPECT_EQ(installed->dir, addon("my-addon"));
    EXPECT_EQ(installed->manifest.id, "my-addon");
    EXPECT_EQ(files_under(addon("my-addon")),
        (std::vector<std::string> { "addon.json", "img/", "img/a.png", "link", "t.css" }));
    // A link entry arrives as a plain file holding the link's text.
    EXPECT_FALSE(fs::is_symlink(addon("my-addon") / "link"));
    EXPECT_EQ(test::read_text(addon("my-addon") / "link"), "/etc/passwd");
    EXPECT_NE(test::read_text(addon("my-addon") / "addon.json").find("\"id\": \"my-addon\""), std::string::npos);
    EXPECT_FALSE(fs::exists(home.config() / "escape.txt"));
}

TEST_F(AddonInstall, ArchiveManifestIsFoundAtTheTopOrOneFolderDown)
{
    auto both = make_zip({
        { .name = "addon.json", .data = R"({"id": "top"})" },
        { .name = "inner/addon.json", .data = R"({"id": "inner"})" },
    });
    auto top = install_addon_archive("x", both);
    ASSERT_TRUE(top.ok()) << top.error();
    EXPECT_EQ(top->manifest.id, "top");

    struct Case {
        std::string_view name;
        std::string bytes;
        std::string_view error;
    };
    // Each row must fail with a message that starts as given. 4001 entries is one above the limit,
    // and 64 MiB plus one byte is one byte over. The `lying size` entry declares 10 bytes and
    // unpacks to 100000, so adding up declared sizes would not stop it. In the last row the
    // explicit length of 3 keeps the zero byte, at which a plain literal would end.
    const Case cases[] = {
        { "two folders deep", make_zip({ { .name = "a/b/addon.json", .data = "{}" } }), "в архиве нет addon.json" },
        { "empty archive", make_zip({}), "в архиве нет addon.json" },
        { "4001 entries", make_zip(test::numbered_files(4001)), "в архиве слишком много файлов" },
        { "above 64 MiB declared",
            make_zip({ { .name = "a", .data = std::string(64 << 20, '\0') }, { .name = "b", .data = "1" } }),
            "архив распаковывается больше чем на 64 МБ" },
        { "lying size", make_zip({ { .name = "a", .data = std::string(100000, 'a'), .declared_size = 10 } }),
            "File is larger than its declared uncompressed size" },
        { "bad CRC", make_zip({ { .name = "a", .data = "abc", .crc = 7 } }), "Invalid checksum" },
        { "encrypted", make_zip({ { .name = "a", .data = "abcdefghijklmnop", .method = 0, .flags = 1 } }),
            "unsupported Zip archive: Password required to decrypt file" },
        { "bzip2", make_zip({ { .name = "a", .data = "BZh9", .method = 12 } }), "compression method not supported: 12" },
        { "damaged", std::string("PK\x03\x04garbage", 11), "архив: invalid Zip archive: " },
        { "empty bytes", "", "пустой файл" },
        { "binary that is not an archive", std::string("\xff\xfe\x00", 3), "файл не похож на аддон" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto installed = install_addon_archive("x", c.bytes);
        ASSERT_FALSE(installed.ok());
        EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
        EXPECT_TRUE(fs::is_empty(tmp()));
    }
}

TEST_F(AddonInstall, ArchiveLimitsAcceptTheirExactBounds)
{
    auto entries = test::numbered_files(3999);
    // 3999 numbered files and the manifest make 4000, the most that is accepted.
    entries.push_back({ .name = "addon.json", .data = R"({"id": "many"})" });
    auto many = install_addon_archive("many", make_zip(entries));
    ASSERT_TRUE(many.ok()) << many.error();
    EXPECT_TRUE(fs::exists(addon("many") / "f3998.txt"));

    // Folder entries do not count towards the size; zeros deflate to a few kilobytes.
    auto exact = make_zip({ { .name = "big", .data = std::string((64 << 20) - 13, '\0') },
        { .name = "dir/", .data = "", .method = 0, .declared_size = 1000 }, { .name = "addon.json", .data = R"({"id": "big"})" } });
    // `{"id": "big"}` is 13 bytes, so the two files add up to exactly 64 MiB. The 1000 bytes
    // declared by `dir/` would push the sum over if they counted.
    auto big = install_addon_archive("big", exact);
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(fs::file_size(addon("big") / "big"), (64u << 20) - 13);
}

TEST_F(AddonInstall, TextBodiesInstallAsManifestOrStyleSheet)
{
    // Text that opens with a brace after white space is read as a manifest. Its theme is an
    // absolute path, which is not copied: the folder ends up with the manifest alone.
    auto manifest = install_addon_archive("ignored", " \n {\"id\": \"Text\", \"name\": \"T\", \"deck\": {\"theme\": \"/etc/passwd\"}}");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(files_under(addon("text")), std::vector<std::string> { "addon.json" });

    // Other text is taken as a style sheet: a manifest is made up around it, and a blank name
    // falls back to `theme`.
    auto css = install_addon_archive("  ", "body { color: red }");
    ASSERT_TRUE(css.ok()) << css.error();
    EXPECT_EQ(css->manifest.id, "theme");
    EXPECT_EQ(css->manifest.name, "theme");
    EXPECT_EQ(css->manifest.scope, "deck");
    EXPECT_EQ(css->manifest.version, "1.0.0");
    EXPECT_EQ(css->manifest.deck.theme, "theme.css");
    EXPECT_EQ(test::read_text(addon("theme") / "theme.css"), "body { color: red }");

    // Cyrillic letters do not count towards an id, so this name is refused, unlike the blank one
    // above, which gets a default.
    auto refused = install_addon_archive("Тема", "body {}");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "у аддона должно быть имя из букв, цифр, '-', '_' или '.'");
}

TEST_F(AddonInstall, ManifestFileBringsOnlyTheFilesItNames)
{
    auto source = home.root() / "src";
    // `clock` names a file that does not exist and is passed over without failing the install.
    // `../x.ogg` does exist, one folder up, so its absence afterwards comes from the path leading
    // out of the source.
    test::write_text(source / "addon.json",
        R"({"id": "Named", "deck": {"theme": "css/t.css", "clock": "missing.qml", "sounds": {"a": "../x.ogg", "b": "s.ogg"}}})");
    test::write_text(source / "css" / "t.css", "t");
    test::write_text(source / "s.ogg", "s");
    test::write_text(source / "other.txt", "not named");
    test::write_text(home.root() / "x.ogg", "outside");
    auto installed = install_manifest_file(source / "addon.json");
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(files_under(addon("named")), (std::vector<std::string> { "addon.json", "css/", "css/t.css", "s.ogg" }));
}

TEST_F(AddonInstall, ReinstallReplacesTheWholeFolderButNeverFollowsALinkedTarget)
{
    test::write_text(addon("a") / "old.txt", "old");
    auto first = install_addon_archive("a", make_zip({ { .name = "addon.json", .data = R"({"id": "a"})" } }));
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(files_under(addon("a")), std::vector<std::string> { "addon.json" });

    auto elsewhere = home.root() / "elsewhere";
    test::write_text(elsewhere / "keep.txt", "mine");
    // The target is a link to a folder elsewhere. The link itself has to be replaced; clearing the
    // folder through it would delete `keep.txt`.
    fs::create_directory_symlink(elsewhere, addon("b"));
    auto second = install_addon_archive("b", make_zip({ { .name = "addon.json", .data = R"({"id": "b"})" } }));
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_FALSE(fs::is_symlink(addon("b")));
    EXPECT_EQ(test::read_text(elsewhere / "keep.txt"), "mine");
}

TEST_F(AddonInstall, SourceInsideItsOwnTargetIsNotLost)
{
    test::write_text(addon("self") / "addon.json", R"({"id": "self", "deck": {"theme": "t.css"}})");
    test::write_text(addon("self") / "t.css", "t");
    test::write_text(addon("self") / "sub" / "f.txt", "f");
    // Source and target are the same folder here, so the files have to be read before the old
    // folder goes. The three installs run on each other's result: the folder install keeps
    // everything, the manifest install keeps just the named `t.css` beside the manifest, and the
    // last one reads that file and stores it as `theme.css`.
    auto folder = install_addon_folder(addon("self"));
    ASSERT_TRUE(folder.ok()) << folder.error();
    EXPECT_EQ(files_under(addon("self")), (std::vector<std::string> { "addon.json", "sub/", "sub/f.txt", "t.css" }));

    auto manifest = install_manifest_file(addon("self") / "addon.json");
    ASSERT_TRUE(manifest.ok()) << manifest.error();
    EXPECT_EQ(files_under(addon("self")), (std::vector<std::string> { "addon.json", "t.css" }));

    auto css = install_theme_css(addon("self") / "t.css", "self");
    ASSERT_TRUE(css.ok()) << css.error();
    EXPECT_EQ(test::read_text(addon("self") / "theme.css"), "t");
}

TEST_F(AddonInstall, FolderCopyFollowsLinksOnceAndSkipsLoops)
{
    auto source = home.root() / "src";
    test::write_text(source / "addon.json", R"({"id": "loop"})");
    test::write_text(home.root() / "shared" / "s.txt", "s");
    fs::create_directory_symlink(home.root() / "shared", source / "shared");
    // Points back at the source, so following it would not end; it is left out.
    fs::create_directory_symlink(source, source / "again");
    fs::create_symlink(source / "nowhere", source / "dangling");
    // Opening a pipe for reading waits for a writer, so a copy that tried it would hang. It is
    // skipped, as is the dangling link.
    ASSERT_EQ(::mkfifo((source / "pipe").c_str(), 0600), 0);
    auto installed = install_addon_folder(source);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(files_under(addon("loop")), (std::vector<std::string> { "addon.json", "shared/", "shared/s.txt" }));

    auto missing = install_addon_folder(home.root() / "shared");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "в папке нет addon.json");
}

TEST_F(AddonInstall, TheManifestIsWrittenSoThatTheListingReadsItBack)
{
    // Pretty text would be about 23 MB, over what the listing reads; compact is about 11 MB.
    auto roomy = install_addon_archive("x", manifest_with_settings(R"("id": "big")", 120'000));
    ASSERT_TRUE(roomy.ok()) << roomy.error();
    EXPECT_LE(fs::file_size(addon("big") / "addon.json"), k_max_manifest_bytes);
    auto listed = find_addon("big");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->manifest.settings.size(), 120'000u);

    // About 19 MB even compact: refused, and the addon installed before stays.
    auto before = test::folder_contents(addon("big"));
    // The text given is just about 3.6 MB, 200,000 times 18 bytes; the limit applies to the
    // manifest as it would be written, at about 95 bytes for each setting.
    auto huge = install_addon_archive("x", manifest_with_settings(R"("id": "big")", 200'000));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), "addon.json больше 16 МБ");
    EXPECT_EQ(test::folder_contents(addon("big")), before);
}

TEST_F(AddonInstall, AFailedReinstallLeavesTheOldAddonAsItWas)
{
    auto old = install_addon_archive("k",
        make_zip({ { .name = "addon.json", .data = R"({"id": "k", "version": "1"})" }, { .name = "data/keep.txt", .data = "old" } }));
    ASSERT_TRUE(old.ok()) << old.error();
    auto before = test::folder_contents(addon("k"));

    auto deep = home.root() / "deep";
    test::write_text(deep / "addon.json", R"({"id": "k", "version": "2"})");
    auto nested = deep;
    for (int level = 0; level < 80; ++level)
        nested /= "d";
    test::write_text(nested / "f.txt", "deep");
    auto large = home.root() / "large";
    test::write_text(large / "addon.json", manifest_with_settings(R"("id": "k")", 200'000));

    // `install` is a function so that each install runs in the loop, under its own trace, and not
    // while the table is built.
    struct Case {
        std::string_view name;
        std::function<Result<InstalledAddon>()> install;
        std::string_view error;
    };
    const Case cases[] = {
        { "a folder nested 80 levels", [&] { return install_addon_folder(deep); }, "папка вложена глубже 64 уровней: " },
        { "an archive nested 80 levels",
            [&] {
                std::string name = "k/";
                for (int level = 0; level < 80; ++level)
                    name += "d/";
                return install_addon_archive("k", make_zip({ { .name = "k/addon.json", .data = R"({"id": "k"})" }, { .name = name + "f", .data = "x" } }));
            },
            "папка вложена глубже 64 уровней: " },
        { "an archive with a damaged entry",
            [&] { return install_addon_archive("k", make_zip({ { .name = "addon.json", .data = R"({"id": "k"})" }, { .name = "a", .data = "abc", .crc = 7 } })); },
            "Invalid checksum" },
        { "a manifest too large to write back", [&] { return install_manifest_file(large / "addon.json"); }, "addon.json больше 16 МБ" },
        { "a style sheet that is not there", [&] { return install_theme_css(home.root() / "none.css", "k"); }, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto installed = c.install();
        ASSERT_FALSE(installed.ok());
        // The style sheet row gives an empty text, which any message starts with, so it checks
        // just that the install fails.
        EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
        EXPECT_EQ(test::folder_contents(addon("k")), before);
        EXPECT_TRUE(test::folder_contents(addons_staging_dir()).empty());
    }
}

TEST_F(AddonInstall, AKillAtAnyMomentLeavesTheOldAddonOrTheWholeNewOne)
{
    auto archive = [](const std::string& version, size_t files) {
        auto entries = test::numbered_files(files, "v" + version);
        entries.push_back({ .name = "addon.json", .data = R"({"id": "k", "version": ")" + version + R"("})" });
        return make_zip(entries);
    };
    std::string old_archive = archive("1", 300);
    std::string new_archive = archive("2", 3000);
    // The new version goes in first to record what a complete install looks like; then the old one
    // replaces it and is what the loop starts from.
    ASSERT_TRUE(install_addon_archive("k", new_archive).ok());
    auto whole_new = test::folder_contents(addon("k"));
    ASSERT_TRUE(install_addon_archive("k", old_archive).ok());
    auto old = test::folder_contents(addon("k"));

    // Kills spread from before the first file to after the swap; each outcome is checked after the
    // recovery a start runs.
    int old_kept = 0, new_whole = 0;
    for (int delay_ms : { 0, 5, 10, 20, 35, 50, 75, 100, 150, 200, 300, 500 }) {
        SCOPED_TRACE(delay_ms);
        // The child works on the same home on disk, so the parent sees what it left. `_exit` ends
        // a child that finishes early without running the fixture's destructor or the rest of the
        // test.
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            (void)install_addon_archive("k", new_archive);
            ::_exit(0);
        }
        // With 0 ms the child may not have begun; with the long delays it may be done already, and
        // the signal then changes nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the recovery runs, or both would work on the same folders.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The list is empty because these installs are given no `Enabling`, so no addon was
        // switched off midway.
        EXPECT_TRUE(recover_staged_installs().empty());
        auto now = test::folder_contents(addon("k"));
        if (now == old) {
            ++old_kept;
        } else {
            EXPECT_EQ(now, whole_new) << "neither the old addon nor the whole new one";
            ++new_whole;
            // Puts the old version back, so the next delay starts from the same state.
            ASSERT_TRUE(install_addon_archive("k", old_archive).ok());
        }
        EXPECT_TRUE(test::folder_contents(addons_staging_dir()).empty());
    }
    // Printed and not checked: how many kills fall on each side depends on the machine's speed.
    std::cout << "kills that kept the old addon: " << old_kept << ", that found the new one whole: " << new_whole << "\n";
}

TEST_F(AddonInstall, AKillAfterTheSwitchOffSwitchesTheOldAddonOnAgainAtTheNextStart)
{
    ASSERT_TRUE(install_addon_archive("k", make_zip({ { .name = "addon.json", .data = R"({"id": "k", "version": "1"})" } })).ok());
    auto old = test::folder_contents(addon("k"));
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // `wanted` answers false and `is_enabled` true, so the install is expected to call `set`,
    // where the child ends with 0. Getting past the install gives 1, which tells the parent that
    // the switch-off did not come.
    if (child == 0) {
        // Killed the moment the configuration would switch the old addon off.
        Enabling enabling {
            .wanted = [](const AddonManifest&) { return false; },
            .is_enabled = [](const std::string&) { return true; },
            .set = [](const std::string&, bool) -> Result<void> { ::_exit(0); },
            .enable = [](const AddonManifest&) { return Result<void> {}; },
        };
        (void)install_addon_archive("k", make_zip({ { .name = "addon.json", .data = R"({"id": "k", "version": "2"})" } }),
            { .enabling = &enabling });
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install did not switch the addon off";
    // The recovery names `k` as the addon the unfinished install had switched off, and the old
    // files are back in place.
    EXPECT_EQ(recover_staged_installs(), std::vector<std::string> { "k" });
    EXPECT_EQ(test::folder_contents(addon("k")), old);
}

}  // namespace
}  // namespace trv
