/*
 * Runs load_config against real files under a temporary home and checks what is left on disk, what
 * goes to standard error and what record the caller gets. A missing file is replaced by saved
 * defaults, a good one is left as it is, and an unusable one is renamed away before defaults are
 * saved; where the rename or the save fails, the run continues on defaults in memory. The last
 * tests give SharedConfig their own save functions to check rollback and who waits for whom.
 */
#include "test_support.hpp"

#include "trv/config.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>
#include <thread>

using namespace trv;
using trv::test::TempHome;
using trv::test::read_text;
using trv::test::write_text;

namespace {

std::vector<std::filesystem::path> set_aside_copies(const std::filesystem::path& folder)
{
    // The whole file name has to match, so daemon.toml itself and a copy without digits are not
    // counted.
    static const std::regex k_name(R"(daemon\.broken\.[0-9]+\.toml)");
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (std::regex_match(entry.path().filename().string(), k_name))
            found.push_back(entry.path());
    }
    return found;
}

// Parses the file directly instead of through load_config, which could repair or replace the file
// and so hide what was saved.
DaemonConfig read_saved()
{
    auto read = read_daemon_config(read_text(config_path()));
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    return read.ok() ? *read : DaemonConfig {};
}

}  // namespace

TEST(LoadConfig, MissingFileGivesSavedDefaults)
{
    TempHome home;
    auto first = load_config();
    EXPECT_EQ(trv::test::file_mode(config_path()), 0600u);
    EXPECT_EQ(trv::test::file_mode(config_dir()), 0700u);
    EXPECT_EQ(read_saved(), first);
    // The id and token of new defaults differ from call to call, so an equal second record shows
    // that it came from the file.
    auto second = load_config();
    EXPECT_EQ(second, first);
}

TEST(LoadConfig, GoodFileIsReadAndNotRewritten)
{
    TempHome home;
    // Both identity fields are filled, or the load would save the file again; future_key is
    // unknown to the reader and would vanish in a rewrite.
    const std::string text = "daemon_id = \"id\"\napi_token = \"tok\"\ntray = false\nfuture_key = 1\n";
    write_text(config_path(), text);
    auto config = load_config();
    EXPECT_EQ(config.daemon_id, "id");
    EXPECT_EQ(config.api_token, "tok");
    EXPECT_FALSE(config.tray);
    EXPECT_EQ(read_text(config_path()), text);
}

TEST(LoadConfig, UnusableFileIsSetAsideAndDefaultsSaved)
{
    struct Case {
        const char* name;
        std::string text;  // empty: daemon.toml is a folder, which cannot be read
        const char* report;
    };
    const Case cases[] = {
        { "bad value", "name = \"pc\"\napi_port = 70000\n", "TOML parse error at line 2, column 12" },
        { "syntax error", "name = \"pc\n", "TOML parse error at line 1" },
        { "not UTF-8", "name = \"\xfe\"\n", "invalid utf-8" },
        { "unreadable", "", "Is a directory" },
        { "nested too deep", [] {
             std::string key = "k";
             for (int i = 0; i < 40'000; ++i)
                 key += ".k";
             return "[addons.values.a]\n" + key + " = 1\n";
         }(),
            "nested deeper than 256 levels" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        // A folder at the file's own path makes the read fail, and the inner folder keeps it from
        // being empty, so setting it aside has to work for a folder with contents.
        if (c.text.empty())
            std::filesystem::create_directories(config_path() / "inner");
        else
            write_text(config_path(), c.text);

        testing::internal::CaptureStderr();
        auto config = load_config();
        std::string err = testing::internal::GetCapturedStderr();

        auto copies = set_aside_copies(config_dir());
        ASSERT_EQ(copies.size(), 1u) << err;
        if (!c.text.empty()) {
            EXPECT_EQ(read_text(copies[0]), c.text);
        }
        EXPECT_TRUE(err.starts_with("config: ")) << err;
        EXPECT_NE(err.find(c.report), std::string::npos) << err;
        EXPECT_TRUE(err.ends_with("; сохранена копия " + copies[0].string() + "\n")) << err;
        EXPECT_EQ(read_saved(), config);
        EXPECT_EQ(config.api_port, 47830);
    }
}

TEST(LoadConfig, FileThatCannotBeSetAsideIsLeftUntouched)
{
    TempHome home;
    // The set-aside name is 21 bytes longer than "daemon.toml": with the file's path just under the system's
    // path limit the rename fails with "File name too long", whoever runs the test.
    auto base = home.root() / "c";
    // 4085 bytes still fit under Linux's limit of 4096, while 4085 + 21 = 4106 do not.
    const size_t target = 4085;
    // Each round adds 201 bytes, a slash and 200 letters, which keeps the folder names under the
    // usual limit of 255. The last part fills the rest exactly: from 4000 bytes, a slash and 4085
    // - 4000 - 1 = 84 letters.
    while ((base / "torvaline" / "daemon.toml").string().size() + 201 < target)
        base /= std::string(200, 'd');
    base /= std::string(target - (base / "torvaline" / "daemon.toml").string().size() - 1, 'e');
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    ASSERT_EQ(config_path().string().size(), target);
    const std::string text = "api_port = \"broken\"\n";
    write_text(config_path(), text);

    testing::internal::CaptureStderr();
    auto config = load_config();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(read_text(config_path()), text);
    EXPECT_TRUE(set_aside_copies(config_dir()).empty());
    // Exactly one entry: neither a copy nor a temporary file from a save may stay beside the
    // original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config_dir()), {}), 1);
    EXPECT_NE(err.find("expected u16"), std::string::npos) << err;
    EXPECT_NE(err.find("файл оставлен без изменений"), std::string::npos) << err;
    EXPECT_EQ(config.api_port, 47830);
    EXPECT_EQ(config.daemon_id.size(), 16u);
}

TEST(LoadConfig, AFailedSaveOfTheDefaultsIsSaidOnStandardError)
{
    TempHome home;
    // The configuration folder is a link to nowhere: the file is missing and no save can make it.
    std::filesystem::create_directories(config_dir().parent_path());
    std::filesystem::create_directory_symlink(home.root() / "nowhere", config_dir());

    testing::internal::CaptureStderr();
    auto config = load_config();
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(err.starts_with("config: не удалось сохранить " + config_path().string() + ": ")) << err;
    EXPECT_EQ(config.daemon_id.size(), 16u) << "the run goes on with the defaults";
    EXPECT_FALSE(std::filesystem::exists(home.root() / "nowhere"));
}

TEST(LoadConfig, MissingIdentityIsFilledAndSaved)
{
    // An empty string counts as missing: the first text lacks everything, the second a usable id,
    // the third both id and token.
    const char* texts[] = { "", "daemon_id = \"\"\napi_token = \"tok\"\n", "api_token = \"\"\n" };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TempHome home;
        write_text(config_path(), text);
        auto first = load_config();
        EXPECT_EQ(first.daemon_id.size(), 16u);
        EXPECT_FALSE(first.api_token.empty());
        EXPECT_EQ(read_saved(), first);
        EXPECT_EQ(load_config(), first);
    }
}

TEST(LoadConfig, SavedRecordLoadsBackEqual)
{
    TempHome home;
    // Starts from a loaded record because one with an empty id or token would be filled in on the
    // next load and no longer compare equal.
    auto config = load_config();
    config.started_once = true;
    config.clients = { { "a", "A", 1, 2 }, { "b", "B", 3, 4 }, { "c", "C", 5, 6 } };
    config.addons.values["clock"] = { { "size", 3 } };
    ASSERT_TRUE(save_config(config).ok());
    EXPECT_EQ(load_config(), config);

    SharedConfig shared;
    shared.value = config;
    EXPECT_EQ(config_snapshot(shared), config);
}

namespace {

// Writers the configuration's one write path is given in place of the file.
std::atomic<int> g_saves { 0 };
std::atomic<bool> g_release { false };
std::atomic<bool> g_saving { false };

Result<void> failing_save(const DaemonConfig&)
{
    ++g_saves;
    return make_error("No space left on device");
}

// Raises g_saving on entry and counts the save just before returning, so g_saving set while
// g_saves is still 0 means that the writer is inside the save.
Result<void> held_save(const DaemonConfig&)
{
    g_saving = true;
    while (!g_release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++g_saves;
    return {};
}

}  // namespace

TEST(ChangeConfigAndSave, AFailedSaveIsReportedAndRolledBackUnlessTheChangeMustStay)
{
    SharedConfig shared;
    shared.value.name = "before";
    shared.save = failing_save;
    // The change is undone after the failed save; with KeepChange below, the error is still
    // returned but the new name stays.
    auto saved = change_config_and_save(shared, [](DaemonConfig& config) { config.name = "after"; });
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "No space left on device");
    EXPECT_EQ(config_snapshot(shared).name, "before");

    auto kept = change_config_and_save(shared, [](DaemonConfig& config) { config.name = "after"; }, FailedSave::KeepChange);
    EXPECT_FALSE(kept.ok());
    EXPECT_EQ(config_snapshot(shared).name, "after");
    EXPECT_EQ(g_saves.load(), 2);
}

// A save under way holds up the next writer, never a reader: the reader gets the record while the save
// has not finished, and the two writes land in the order they were made.
TEST(ChangeConfigAndSave, ReadersDoNotWaitForASaveUnderWay)
{
    TempHome home;
    SharedConfig shared;
    shared.save = held_save;
    g_saves = 0;
    std::thread writer([&] { (void)change_config_and_save(shared, [](DaemonConfig& config) { config.name = "first"; }); });
    // Waits until the first writer is inside held_save. g_release is still false then, so a
    // snapshot that waited for the save would hang the test.
    while (!g_saving)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(config_snapshot(shared).name, "first");
    EXPECT_EQ(g_saves.load(), 0) << "the save is still under way";

    // The second writer gets the real file writer, which leaves g_saves alone: the count below
    // stays at 1, and the stored file can come from nothing but the second change.
    shared.save = save_config;
    std::thread second([&] { (void)change_config_and_save(shared, [](DaemonConfig& config) { config.name = "second"; }); });
    g_release = true;
    writer.join();
    second.join();
    EXPECT_EQ(g_saves.load(), 1);
    auto stored = read_daemon_config(read_file(config_path()).value_or(""));
    ASSERT_TRUE(stored.ok()) << stored.error();
    EXPECT_EQ(stored->name, "second");
}
