// Installing a downloaded release over the program's file and restarting into it: the checks that
// refuse a file (not an x86-64 program, a digest that differs from the release's), the swap with its
// backup, and the restart from a terminal.
#include "fake_forge.hpp"
#include "test_support.hpp"

#include "gui/app.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "trv/digest.hpp"
#include "update/page/updates_card.hpp"
#include "update/self_install.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace trv {
namespace {

using namespace std::chrono_literals;

// A program's first bytes as the ELF header of an x86-64 executable has them, then `tail`.
std::string elf_bytes(const std::string& tail)
{
    // The literal is split because a hex escape takes in all hex digits after it, and `E` is one.
    // The length is given so that the count does not rest on a terminating zero.
    std::string head("\x7f" "ELF\x02\x01\x01", 7);
    // The identification part of an ELF header is 16 bytes; the file type and the machine come
    // right after it, low byte first: 2 for an executable, 0x3e for x86-64.
    head.resize(16, '\0');
    // The length is needed here, since the bytes contain zeros that would end a plain literal
    // early.
    head += std::string("\x02\x00\x3e\x00", 4);
    return head + tail;
}

// Sets an environment variable for one test and puts the old value back.
class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // Copied into a string before `set` runs, because the pointer from `getenv` may stop being
        // valid once the variable changes.
        if (const char* old = std::getenv(name))
            m_saved = old;
        set(value);
    }
    // A variable that did not exist before was saved as no value, so it is removed again and not
    // left empty.
    ~EnvVar() { set(m_saved); }

private:
    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // Kept as a pointer, so the name must outlive the object; the tests pass literals.
    const char* m_name;
    std::optional<std::string> m_saved;
};

TEST(SelfInstall, BackupPath)
{
    struct Case {
        const char* target;
        const char* backup;
    };
    // Only the extension of the last path part is replaced by `.old`. The dot in the folder
    // `trv.d` does not count, nor does the leading dot of `.trv`, which keeps its name and gains
    // the suffix.
    const Case cases[] = {
        { "/opt/trv/trv-daemon", "/opt/trv/trv-daemon.old" },
        { "/opt/trv/Trv.AppImage", "/opt/trv/Trv.old" },
        { "/opt/trv/.trv", "/opt/trv/.trv.old" },
        { "/opt/trv.d/trv", "/opt/trv.d/trv.old" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(backup_path(c.target), c.backup);
    }
}

// Runs the update against a small file at `target` that plays the installed program. A test sets
// `APPIMAGE` to that path before installing, and this is what leads the install to `target`.
class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        target = home.root() / "opt" / "Trv.AppImage";
        std::filesystem::create_directories(target.parent_path());
        test::write_text(target, k_old);
        // Differs from the 0755 expected after an install, so a mode merely carried over would be
        // noticed.
        std::filesystem::permissions(target, std::filesystem::perms(0700));
    }

    // Publishes 9.9.9 with the files given (name → bytes) and returns the check of it.
    UpdateCheck publish(const std::vector<std::pair<std::string, std::string>>& files)
    {
        nlohmann::json assets = nlohmann::json::array();
        for (const auto& [name, bytes] : files) {
            std::string url = forge.add_file("/dl/" + name, { .body = bytes });
            assets.push_back({ { "name", name }, { "browser_download_url", url }, { "size", bytes.size() } });
        }
        nlohmann::json release = { { "tag_name", "9.9.9" }, { "html_url", forge.base() + "/r" }, { "assets", assets } };
        // The reply has to be in place before `list_releases` below asks for it.
        forge.set_releases({ .body = nlohmann::json::array({ release }).dump() });
        auto check = list_releases(*parse_repo_url(forge.base() + "/owner/repo"));
        // An `ASSERT` cannot be used in a function that returns a value, so a failed listing is
        // recorded here and an empty check is handed back.
        EXPECT_TRUE(check.ok()) << check.error();
        return check.ok() ? *check : UpdateCheck {};
    }

    // Plans, downloads and installs as the card's jobs do, each job's step applied to a window record;
    // the toast the card ends with, as a text (installed) or an error.
    Result<std::string> download_and_install(const UpdateCheck& check)
    {
        // `TRY` returns early when the release has nothing for this computer; that error therefore
        // comes from the plan, before any job has run.
        auto planned = TRY(plan_update_download(check.assets));
        auto app = build_gui_app(build_state(DaemonConfig {}, std::make_shared<EventLog>()), std::make_shared<WindowControl>());
        JobReceiver receiver;
        // A job does not touch the window record itself. It sends a function that is then called
        // on `*app`. The result is fetched at once, without waiting, so the job has to finish
        // within this call.
        download_update_job(planned, std::make_shared<std::atomic<uint64_t>>(0), receiver.sender());
        (*receiver.try_receive())(*app);
        // A failed download leaves the path empty and its reason in the toast.
        if (app->pages.updates.download_path.empty())
            return make_error(app->toast->message);
        EXPECT_EQ(app->pages.updates.download_path, (home.data() / "updates" / planned.asset.name).string());
        // The assets go along with the path because the expected digest has to be found among the
        // release's other files.
        install_update_job(app->pages.updates.download_path, check.assets, receiver.sender());
        (*receiver.try_receive())(*app);
        if (!app->pages.updates.installed)
            return make_error(app->toast->message);
        return app->toast->message;
    }

    static inline const std::string k_old = elf_bytes("old program");
    test::TempHome home;
    test::FakeForge forge;
    std::filesystem::path target;
};

TEST_F(UpdateFlow, InstallsAVerifiedProgramAndKeepsTheOldOne)
{
    EnvVar appimage("APPIMAGE", target.string());
    std::string program = elf_bytes("new program");
    // The list names another file first, so the right digest is found by name and not by position.
    UpdateCheck check = publish({ { "trv-daemon-linux-x86_64", program },
        { "SHA256SUMS", sha256_hex("other") + "  trv.deb\n" + sha256_hex(program) + "  trv-daemon-linux-x86_64\n" } });
    EXPECT_EQ(check.current + " → " + check.latest, "0.7.7 → 9.9.9");
    auto installed = download_and_install(check);
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(*installed, "обновление установлено: " + target.string() + " (перезапустите приложение)");
    EXPECT_EQ(test::read_text(target), program);
    EXPECT_EQ(test::file_mode(target), 0755u);
    // The replaced program stays beside the new one, byte for byte, under the name `backup_path`
    // gives.
    EXPECT_EQ(test::read_text(target.parent_path() / "Trv.old"), k_old);
    // The new file is put beside the program under a name containing `.new-` before the swap; none
    // of these may stay behind.
    size_t left = 0;
    for (auto& entry : std::filesystem::directory_iterator(target.parent_path()))
        left += entry.path().filename().string().find(".new-") != std::string::npos;
    EXPECT_EQ(left, 0u) << "no temporary file stays beside the program";
}

TEST_F(UpdateFlow, RefusedFilesLeaveTheProgramAlone)
{
    EnvVar appimage("APPIMAGE", target.string());
    std::string program = elf_bytes("new program");
    // Begins like a Debian package, an `ar` archive. Its digest in the first case is correct, so
    // the refusal rests on the content not being a program.
    const std::string k_deb = "!<arch>\ndebian-binary   2.0\n";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* error;
    };
    // The wrong digests are well formed, being those of other bytes, so it is the comparison that
    // fails and not the reading. The `.sha256` file holds a digest with no name after it. A
    // release with no digest at all is refused too: a file that cannot be checked is not
    // installed.
    const Case cases[] = {
        { "a package is not a program",
            { { "trv-daemon_9.9.9_amd64.deb", k_deb }, { "SHA256SUMS", sha256_hex(k_deb) + "  trv-daemon_9.9.9_amd64.deb\n" } },
            "установка: файл не программа для linux x86-64: trv-daemon_9.9.9_amd64.deb" },
        { "digest differs", { { "trv-daemon-linux-x86_64", program }, { "SHA256SUMS", sha256_hex("x") + "  trv-daemon-linux-x86_64\n" } },
            "установка: контрольная сумма не совпадает: trv-daemon-linux-x86_64" },
        { "own digest file differs", { { "trv-daemon-linux-x86_64", program }, { "trv-daemon-linux-x86_64.sha256", sha256_hex("x") + "\n" } },
            "установка: контрольная сумма не совпадает: trv-daemon-linux-x86_64" },
        { "no digest published", { { "trv-daemon-linux-x86_64", program } }, "установка: в релизе нет SHA256SUMS и trv-daemon-linux-x86_64.sha256" },
        { "no file for this computer", { { "notes.txt", "x" } }, "в релизе нет файла для этого компьютера" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto installed = download_and_install(publish(c.files));
        ASSERT_FALSE(installed.ok());
        EXPECT_EQ(installed.error(), c.error);
        // The program must be untouched after each case, and no backup may exist, which shows that
        // the refusal came before the swap began.
        EXPECT_EQ(test::read_text(target), k_old);
        EXPECT_FALSE(std::filesystem::exists(target.parent_path() / "Trv.old"));
    }
}

TEST_F(UpdateFlow, ASecondInstallWhileOneRunsIsIgnored)
{
    EnvVar appimage("APPIMAGE", target.string());
    auto state = build_state(DaemonConfig {}, std::make_shared<EventLog>());
    auto app = build_gui_app(state, std::make_shared<WindowControl>());
    app->pages.updates.release_check = publish({ { "trv-daemon-linux-x86_64", elf_bytes("") } });
    // The file does not exist, so the job fails without touching the program. That is enough here,
    // as the test is about how many jobs run and not about their outcome.
    app->pages.updates.download_path = (home.root() / "missing").string();
    start_update_install(*app);
    start_update_install(*app);
    std::optional<JobApply> first;
    // The install runs in the background and its result arrives through `job_rx`, so it is polled
    // every 20 ms for at most 10 s.
    for (auto end = std::chrono::steady_clock::now() + 10s; !first && std::chrono::steady_clock::now() < end;) {
        first = app->job_rx->try_receive();
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(first.has_value());
    // Gives a second job, had one been started, time to send its result as well.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(app->job_rx->try_receive().has_value()) << "one install job only";
    (*first)(*app);
    EXPECT_FALSE(app->pages.updates.installing) << "the result frees the button";
}

TEST_F(UpdateFlow, RestartFromATerminalStartsTheProgramWithRestartThenQuits)
{
    // systemd sets this variable for the services it starts. With it removed the program counts as
    // started from a terminal, even if the tests themselves run under a service.
    EnvVar invocation("INVOCATION_ID", std::nullopt);
    auto recorded = home.root() / "args";
    // The program is replaced by a script that writes its arguments to a file, so the test can see
    // how it was started.
    test::write_text(target, "#!/bin/sh\necho \"$@\" > '" + recorded.string() + "'\n");
    std::filesystem::permissions(target, std::filesystem::perms(0755));
    EnvVar appimage("APPIMAGE", target.string());
    auto log = std::make_shared<EventLog>();
    auto state = build_state(DaemonConfig {}, log);
    auto app = build_gui_app(state, std::make_shared<WindowControl>());

    restart_daemon_from_gui(*app);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_EQ(app->toast->message, "демон перезапускается");
    EXPECT_TRUE(std::filesystem::exists(home.config() / "daemon.quit"));
    for (auto end = std::chrono::steady_clock::now() + 10s; !std::filesystem::exists(recorded) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    // The shell creates the file when it opens the redirection, before `echo` has written to it.
    // Reading as soon as the file exists could find it empty.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(test::read_text(recorded), "--restart\n");
    bool logged = false;
    // Other entries may have been logged around it, so the last 20 are searched for the one naming
    // the restarted program.
    for (const LogEntry& entry : log->tail(20))
        logged |= entry.message == "перезапуск: " + target.string();
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace trv
