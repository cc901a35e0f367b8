/*
 * Tests which VIIPER key file is used, how the key is read and how it is saved. The fixture lays
 * out a false proc folder and three key locations below a temporary home, and passes them to the
 * code through KeyFileSetup. The tests then write process entries and key files there and compare
 * the chosen path, the list of files to read, the key or the files left on disk. Who runs as root
 * decides the order of the files, and both the daemon and a running viiper process count.
 */
#include "test_support.hpp"

#include "pads/viiper_key_file.hpp"

#include <gtest/gtest.h>

using namespace trv;
using trv::test::file_mode;
using trv::test::read_text;
using trv::test::write_text;

namespace {

// The paths are built from `home`, which therefore has to be declared first. The user key lies
// under "config" and the home key under ".config", so a test can tell which of the two was read.
struct KeyFileFixture : testing::Test {
    trv::test::TempHome home;
    std::filesystem::path proc = home.root() / "proc";
    std::filesystem::path system_key = home.root() / "etc" / "viiper" / "viiper.key.txt";
    std::filesystem::path user_key = home.root() / "config" / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";
    std::filesystem::path home_key = home.root() / ".config" / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";

    void SetUp() override { std::filesystem::create_directories(proc); }

    // Takes the paths as they are at the moment of the call. A test that changes `proc` has to ask
    // for a new setup, since an earlier one keeps the old folder.
    KeyFileSetup setup(bool daemon_root) const
    {
        return KeyFileSetup { .daemon_is_root = [daemon_root] { return daemon_root; }, .proc_dir = proc, .system_key = system_key };
    }

    // Imitates the two files of a process entry: `comm` ends in a line feed as in the real one,
    // and the Uid line sits among others in `status`, so the scan must find it by its label.
    void add_process(const std::string& pid, const std::string& comm, const std::string& uid_line)
    {
        write_text(proc / pid / "comm", comm + "\n");
        write_text(proc / pid / "status", "Name:\t" + comm + "\nState:\tS\n" + uid_line + "\nGid:\t0\t0\t0\t0\n");
    }
};

}  // namespace

TEST_F(KeyFileFixture, RootServiceScanMatchesOnlyAViiperWhoseRealUserIsRoot)
{
    struct Case {
        const char* name;
        const char* pid;
        const char* comm;
        const char* uid_line;
        bool root_service;
    };
    // The four numbers of a Uid line are the real, effective, saved and file system user. "1000 0
    // 0 0" is therefore no root service, although the process has root's rights. The name must
    // match in full, and the folder must be named by a number.
    constexpr Case k_cases[] = {
        { "viiper as root", "42", "viiper", "Uid:\t0\t0\t0\t0", true },
        { "viiper as a user", "42", "viiper", "Uid:\t1000\t1000\t1000\t1000", false },
        { "real user decides", "42", "viiper", "Uid:\t1000\t0\t0\t0", false },
        { "other program as root", "42", "viiperx", "Uid:\t0\t0\t0\t0", false },
        { "folder that is no process", "self", "viiper", "Uid:\t0\t0\t0\t0", false },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with an empty folder; an entry left from the first case would make the
        // later ones find a root service.
        std::filesystem::remove_all(proc);
        add_process(c.pid, c.comm, c.uid_line);
        EXPECT_EQ(scan_for_root_viiper(proc), c.root_service);
    }
    EXPECT_FALSE(scan_for_root_viiper(home.root() / "no-proc"));
}

TEST_F(KeyFileFixture, KeyPathAndFilesFollowWhoRunsAsRoot)
{
    EXPECT_EQ(viiper_key_path(setup(false)), user_key);
    // The first file in the list is the one a key is saved to. A root daemon, below, leaves the
    // user key out of its list altogether.
    EXPECT_EQ(viiper_key_files(setup(false)), (std::vector { user_key, system_key, home_key }));
    EXPECT_EQ(viiper_key_path(setup(true)), system_key);
    EXPECT_EQ(viiper_key_files(setup(true)), (std::vector { system_key, home_key }));

    // A root service is looked for afresh in another proc folder.
    proc = home.root() / "proc-with-service";
    add_process("7", "viiper", "Uid:\t0\t0\t0\t0");
    EXPECT_TRUE(find_process_by_comm(setup(false)));
    // The daemon is still not root here, yet the root service moves the key to the system path and
    // leaves that as the sole file to read.
    EXPECT_EQ(viiper_key_path(setup(false)), system_key);
    EXPECT_EQ(viiper_key_files(setup(false)), std::vector { system_key });
}

// The steps add files from the lowest priority to the highest, so each new answer shows that the
// added file wins over those already there.
TEST_F(KeyFileFixture, PasswordWinsOverKeyFilesAndTheFirstFileWithContentGivesTheKey)
{
    auto keys = setup(false);
    EXPECT_EQ(viiper_key("", keys), "");
    write_text(home_key, "from-home\n");
    EXPECT_EQ(viiper_key("  ", keys), "from-home");
    // A file with nothing but white space counts as empty and is passed over, so the system key
    // gives the answer although the user key comes first.
    write_text(user_key, " \n");
    write_text(system_key, "from-system");
    EXPECT_EQ(viiper_key("", keys), "from-system");
    write_text(user_key, "from-user\n");
    EXPECT_EQ(viiper_key("", keys), "from-user");
    EXPECT_EQ(viiper_key(" typed ", keys), "typed");
}

TEST_F(KeyFileFixture, SaveWritesTheTrimmedKeyPrivatelyAndAnEmptyOneRemovesIt)
{
    auto keys = setup(false);
    ASSERT_TRUE(save_viiper_key_file(" s3cret \n", keys).ok());
    EXPECT_EQ(read_text(user_key), "s3cret");
    EXPECT_EQ(file_mode(user_key), 0600u);
    EXPECT_EQ(file_mode(user_key.parent_path()), 0700u);
    ASSERT_TRUE(save_viiper_key_file(" ", keys).ok());
    EXPECT_FALSE(std::filesystem::exists(user_key));
    // Removing a key that is already gone succeeds, so clearing the password twice is harmless.
    EXPECT_TRUE(save_viiper_key_file("", keys).ok());

    // A folder that cannot be made names the path and says where the password still lives.
    write_text(home.root() / "blocker", "");
    // The parent of the key path is a regular file, so creating the folder fails even for root,
    // where permissions alone would not stop it. Claiming to be a root daemon makes the system
    // path the target.
    auto blocked = KeyFileSetup { .daemon_is_root = [] { return true; }, .proc_dir = proc, .system_key = home.root() / "blocker" / "k.txt" };
    auto failed = save_viiper_key_file("x", blocked);
    ASSERT_FALSE(failed.ok());
    // The middle of the message is the system's own reason, so just the beginning and the end are
    // compared.
    EXPECT_TRUE(failed.error().starts_with("не удалось записать " + (home.root() / "blocker" / "k.txt").string() + ": ")) << failed.error();
    EXPECT_TRUE(failed.error().ends_with("ключ службы меняется через sudo.")) << failed.error();
}

// A key that is replaced or removed stays beside the file as "<name>.old": a wrong password never costs
// the only copy of a key. Writing the same key again keeps nothing.
TEST_F(KeyFileFixture, AReplacedOrRemovedKeyIsKeptBeside)
{
    auto keys = setup(false);
    auto kept = previous_key_path(user_key);
    EXPECT_EQ(kept.filename(), "viiper.key.txt.old");
    struct Step {
        const char* name;
        const char* password;
        std::optional<std::string> kept;  // the ".old" file afterwards, when there is one
    };
    // The steps run on one folder and build on each other. After the removal there is no current
    // key, so saving "third" must leave "second" in the kept file. " first " equals the stored key
    // once trimmed, and so counts as no change.
    const Step k_steps[] = {
        { "a first key leaves nothing to keep", "first", std::nullopt },
        { "the same key again", " first ", std::nullopt },
        { "a new key keeps the first", "second", "first" },
        { "removing keeps the second", "", "second" },
        { "a key after removal has nothing to keep", "third", "second" },
    };
    for (const auto& step : k_steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(save_viiper_key_file(step.password, keys).ok());
        ASSERT_EQ(std::filesystem::exists(kept), step.kept.has_value());
        if (step.kept) {
            EXPECT_EQ(read_text(kept), *step.kept);
            EXPECT_EQ(file_mode(kept), 0600u);
        }
    }
}
