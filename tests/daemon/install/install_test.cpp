/*
 * Tests the component installer from the HTTP route down to the files and commands it leaves
 * behind. A POST starts a job in the background; the tests poll its snapshot until it stops
 * running, then check its lines, its done or error text and the disk. A fake forge serves the
 * VIIPER release, and small shell scripts take the place of apt-get, sudo, pkexec and systemctl.
 * All jobs share the one slot in state->install, so a test has to wait for its job before it
 * starts another or reads the result. The log limit test fills that slot by hand and needs no
 * worker.
 */
#include "fake_forge.hpp"
#include "test_support.hpp"

#include "install/detect.hpp"
#include "install/install.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/digest.hpp"
#include "trv/paths.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
#include "trv_test_paths.hpp"

using namespace trv;
using trv::test::FakeForge;
using trv::test::FakeResponse;

namespace {

// Used both in the config and in the bearer header of call().
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// The installer refuses a file that is not an x86-64 ELF program, so a successful download needs
// the bytes of a real one; a shell script would not do.
std::string stub_bytes() { return trv::test::read_text(TRV_VIIPER_HELP_STUB); }

// The forge is declared before the state, so its address is known when SetUp writes it into the
// config, and the fixture drops its state before the forge is destroyed.
struct InstallFixture : testing::Test {
    trv::test::TempHome home;
    FakeForge forge;
    std::shared_ptr<SharedState> state;

    void SetUp() override
    {
        DaemonConfig config = default_config();
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");
        // Has to be set before build_state, which takes the config over. It sends the release
        // lookup to the fake.
        config.viiper.source = forge.base() + "/owner/viiper";
        state = build_state(std::move(config), std::make_shared<EventLog>());
    }

    // Sends an authorised loopback request straight to the router and returns its reply unchecked.
    HttpReply call(std::string method, std::string target, std::string body = {})
    {
        auto request = make_test_request(std::move(method), std::move(target), std::move(body), std::string("127.0.0.1"),
            { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }

    // Publishes one release whose assets are the given files (name → response).
    void publish(const std::vector<std::pair<std::string, FakeResponse>>& files)
    {
        nlohmann::json assets = nlohmann::json::array();
        for (const auto& [name, response] : files) {
            // The fake returns the full address of the file, which goes into the release as its
            // download link.
            std::string url = forge.add_file("/download/" + name, response);
            // The size is taken from the body, so an asset that answers 404 with an empty body is
            // announced with size 0.
            assets.push_back({ { "name", name }, { "browser_download_url", url }, { "size", response.body.size() } });
        }
        nlohmann::json release = { { "tag_name", "v0.9.1" }, { "name", "v0.9.1" }, { "draft", false }, { "prerelease", false }, { "assets", assets } };
        // Sets the whole release list, one release long, so each call replaces what the case
        // before it published.
        forge.set_releases({ .body = nlohmann::json::array({ release }).dump() });
    }

    // Starts a job and polls every 20 ms, for at most 20 s, until it has finished. It relies on
    // the POST having put the new job into the slot before it answers; otherwise the finished job
    // of an earlier case would be returned. The checks are non-fatal because ASSERT can't be used
    // in a function that returns a value; after a timeout an empty job comes back.
    InstallJob run_job(const std::string& body)
    {
        auto reply = call("POST", "/api/v1/install", body);
        EXPECT_EQ(reply.status, 200u) << reply.body;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            auto job = install_job_snapshot(*state->install);
            // The snapshot is empty as long as no job has been started.
            if (job && !job->running)
                return *job;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the job did not finish";
        return {};
    }

    std::filesystem::path viiper_path() const { return data_dir() / "bin" / "viiper"; }
};

// One line in sha256sum format, with the digest of the given bytes and the fixed asset name.
// Passing other bytes than the published ones makes a mismatch on purpose.
std::string sums_for(std::string_view bytes) { return sha256_hex(bytes) + "  viiper-linux-amd64\n"; }

TEST_F(InstallFixture, ViiperIsDownloadedCheckedAndInstalled)
{
    // The checksum file is found by its name: the asset name followed by ".SHA256SUMS".
    publish({ { "viiper-linux-amd64", { .body = stub_bytes() } }, { "viiper-linux-amd64.SHA256SUMS", { .body = sums_for(stub_bytes()) } } });
    auto reply = call("POST", "/api/v1/install", R"({"components":["viiper"]})");
    ASSERT_EQ(reply.status, 200u);
    // The first job of a fresh state has id 1.
    EXPECT_EQ(reply.body, R"({"job_id":1})");
    InstallJob job;
    // 1000 rounds of 20 ms give the job about 20 s. If it is still running then, the comparison of
    // lines below fails.
    for (int i = 0; i < 1000; ++i) {
        job = *install_job_snapshot(*state->install);
        if (!job.running)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::string download = forge.base() + "/download/viiper-linux-amd64";
    // The whole list is compared, so the order counts too: the digest is reported as matching
    // before the program is reported as installed. The tag "v0.9.1" shows up as version 0.9.1.
    EXPECT_EQ(job.lines, (std::vector<std::string> {
                             "Torvaline 0.7.7 · установка",
                             "Источник VIIPER: 127.0.0.1:" + std::to_string(forge.port()) + " · owner/viiper",
                             "Последний релиз VIIPER: v0.9.1",
                             "Скачиваю " + download,
                             "SHA-256 совпал",
                             "VIIPER установлен: 0.9.1",
                             "Готово. Перезапустите VIIPER, если он уже был запущен.",
                         }));
    EXPECT_EQ(job.done, "Установка завершена");
    EXPECT_EQ(job.error, std::nullopt);
    EXPECT_EQ(job.name, "Установка компонентов");
    // A downloaded file has no execute bits of its own, so the installer has to set them.
    EXPECT_EQ(trv::test::file_mode(viiper_path()), 0755u);
    EXPECT_EQ(trv::test::read_text(viiper_path()), stub_bytes());
    // The daemon's own log gets a message with the target path, apart from the lines of the job.
    auto entries = state->log->tail(1000);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.message == "VIIPER установлен в " + viiper_path().string(); }));

    // Detection now finds the installed copy and its version.
    auto status = nlohmann::json::parse(call("GET", "/api/v1/install/status").body);
    // Row 0 is VIIPER; the rows follow the order of the component table.
    EXPECT_EQ(status["components"][0]["installed"], true);
    EXPECT_EQ(status["components"][0]["version"], "0.9.1");
    EXPECT_EQ(status["job"]["id"], 1);
}

// Every refused download leaves the VIIPER installed before as it was, and no side file behind.
TEST_F(InstallFixture, RefusedDownloadsKeepTheOldViiper)
{
    // Published with a matching digest, so that nothing but the check for an x86-64 program can
    // refuse it.
    std::string script = "#!/bin/sh\necho viiper\n";
    struct Case {
        const char* label;
        std::vector<std::pair<std::string, FakeResponse>> files;
        std::string error;
    };
    // Each case spoils one thing and leaves the steps before it intact, so the error shows which
    // check stopped the job. In the last case the message lists the VIIPER file for the other
    // architecture and leaves out notes.txt.
    const Case cases[] = {
        { "digest mismatch",
            { { "viiper-linux-amd64", { .body = stub_bytes() } }, { "viiper-linux-amd64.SHA256SUMS", { .body = sums_for("other") } } },
            "VIIPER: SHA-256 не совпал: скачивание отменено" },
        { "no sums file", { { "viiper-linux-amd64", { .body = stub_bytes() } } }, "VIIPER: SHA256SUMS недоступен: установка отменена" },
        { "sums without the file's line",
            { { "viiper-linux-amd64", { .body = stub_bytes() } }, { "viiper-linux-amd64.SHA256SUMS", { .body = sha256_hex("x") + "  other\n" } } },
            "VIIPER: в SHA256SUMS нет строки для файла: установка отменена" },
        { "sums answer 404",
            { { "viiper-linux-amd64", { .body = stub_bytes() } }, { "viiper-linux-amd64.SHA256SUMS", { .status = 404, .body = "" } } },
            "VIIPER: SHA256SUMS не прочитан (HTTP 404): установка отменена" },
        { "not an x86-64 program",
            { { "viiper-linux-amd64", { .body = script } }, { "viiper-linux-amd64.SHA256SUMS", { .body = sums_for(script) } } },
            "VIIPER: скачанный файл не программа Linux x86-64: установка отменена" },
        { "no such asset", { { "VIIPER-linux-arm64", { .body = "x" } }, { "notes.txt", { .body = "x" } } },
            "VIIPER: в релизе v0.9.1 нет файла viiper-linux-amd64 (есть: VIIPER-linux-arm64)" },
    };
    trv::test::write_text(viiper_path(), "old viiper");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        publish(c.files);
        // grim is asked for as well. The error must still be the last line, so a refused VIIPER
        // ends the job with no package step after it.
        auto job = run_job(R"({"components":["viiper","grim"]})");
        EXPECT_EQ(job.error, c.error);
        EXPECT_EQ(job.lines.back(), "error: " + c.error);
        EXPECT_EQ(job.done, std::nullopt);
        EXPECT_EQ(trv::test::read_text(viiper_path()), "old viiper");
        // Exactly one entry may be in the folder, the old program; a leftover temporary download
        // would make it two.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(viiper_path().parent_path()), {}), 1);
    }
}

// Fakes of the package tools record their arguments, their standard input and SUDO_ASKPASS.
struct PackageFixture : InstallFixture {
    // The tools append to this one file, so it also shows the order in which they ran.
    std::filesystem::path record() const { return home.root() / "record"; }

    void SetUp() override
    {
        // The override hides the base version, which builds the state, so it has to be called
        // here.
        InstallFixture::SetUp();
        // Fails on every run with a message about root, which pushes the job on to its ways of
        // gaining privileges.
        home.add_tool("apt-get", "echo \"apt-get $*\" >> '" + record().string() + "'\necho 'E: needs root' >&2\nexit 100\n");
    }
    // Adds a sudo that writes down how it was called and exits with the given status. It does not
    // run the command it is given, so an apt-get line in the record comes from the direct try
    // alone.
    void add_recording_sudo(int status)
    {
        // Standard input is read just for -S, the mode in which the password arrives there. od
        // prints each byte apart, so "pw" and a newline are recorded as "p w \n". The mode of the
        // askpass helper is taken while sudo runs, since the file is gone afterwards.
        home.add_tool("sudo",
            "{ echo \"sudo $*\"; [ -n \"$SUDO_ASKPASS\" ] && stat -c 'askpass %a' \"$SUDO_ASKPASS\"; "
            "[ \"$1\" = -S ] && printf 'stdin %s\\n' \"$(cat | od -An -c | tr -s ' ')\"; } >> '"
                + record().string() + "'\nexit " + std::to_string(status) + "\n");
    }
};

TEST_F(PackageFixture, SudoPasswordGoesToStandardInputOnly)
{
    add_recording_sudo(0);
    // The unknown name is reported and skipped, and the two real packages are still installed in
    // one command.
    auto job = run_job(R"({"components":["grim","bogus","ffmpeg"],"sudo_password":"pw"})");
    EXPECT_EQ(job.lines, (std::vector<std::string> {
                             "Torvaline 0.7.7 · установка",
                             "Неизвестный компонент: bogus",
                             "Пакетный менеджер: apt",
                             "$ apt-get install -y grim ffmpeg",
                             "Готово. Перезапустите VIIPER, если он уже был запущен.",
                         }));
    EXPECT_EQ(job.done, "Установка завершена");
    // The two spaces after -p are an empty argument: the prompt is switched off. The password is
    // on the stdin line and not among the arguments.
    EXPECT_EQ(trv::test::read_text(record()),
        "apt-get install -y grim ffmpeg\nsudo -S -p  apt-get install -y grim ffmpeg\nstdin  p w \\n\n");
    // The password must not reach the daemon's log either.
    for (const auto& entry : state->log->tail(1000))
        EXPECT_EQ(entry.message.find("pw"), std::string::npos) << entry.message;
}

TEST_F(PackageFixture, WithoutAnAgentSudoAsksThroughTheDesktopPasswordBox)
{
    add_recording_sudo(0);
    // pkexec is there but has no agent to ask the user. The job takes this answer as a reason to
    // try sudo -A, unlike the exit code 126 in the next test.
    home.add_tool("pkexec", "echo 'Error: no textual authentication agent' >&2\nexit 127\n");
    home.add_tool("kdialog", "echo secret\n");
    auto job = run_job(R"({"components":["grim"]})");
    EXPECT_EQ(job.done, "Установка завершена") << job.error.value_or("");
    // The helper that sudo would call has mode 700, so other users can't read or run it.
    EXPECT_EQ(trv::test::read_text(record()), "apt-get install -y grim\nsudo -A apt-get install -y grim\naskpass 700\n");
    EXPECT_NE(std::find(job.lines.begin(), job.lines.end(), "Нужен пароль администратора — откроется окно запроса."), job.lines.end());
    // The helper script is removed once the job is over.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "askpass.sh"));
}

TEST_F(PackageFixture, FailuresOfThePrivilegedRun)
{
    struct Case {
        const char* label;
        // A function, so that the tools are added when the case runs. Added while the table is
        // built, they would all be there in the first case already.
        std::function<void()> tools;
        std::string body;
        std::string error;
    };
    // The tools pile up from case to case. The fake sudo of the second case still exists in the
    // third, but without a password in the request the job turns to pkexec. That sudo reads its
    // input to the end before it fails, so the password can be written in full.
    const Case cases[] = {
        { "no way to become root", [] {}, R"({"components":["grim"]})",
            "пакеты: apt-get требует root. Укажите пароль администратора на странице установки или выполните: sudo apt-get install -y grim" },
        { "wrong sudo password", [&] { home.add_tool("sudo", "cat > /dev/null\necho 'Sorry, try again.' >&2\nexit 1\n"); },
            R"({"components":["wtype"],"sudo_password":"bad"})", "пакеты: Sorry, try again." },
        { "pkexec refused", [&] { home.add_tool("pkexec", "exit 126\n"); }, R"({"components":["usbip"]})", "пакеты: pkexec: код 126" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.tools();
        auto job = run_job(c.body);
        EXPECT_EQ(job.error, c.error);
        EXPECT_EQ(job.done, std::nullopt);
        EXPECT_FALSE(job.running);
    }
}

TEST_F(PackageFixture, OneJobAtATimeAndYdotoolServiceEnabled)
{
    // The sleep keeps the first job running long enough for the second request to meet it.
    home.add_tool("sudo", "sleep 1\nexit 0\n");
    home.add_tool("systemctl", "echo \"systemctl $*\" >> '" + record().string() + "'\n");
    ASSERT_EQ(call("POST", "/api/v1/install", R"({"components":["ydotool"],"sudo_password":"x"})").status, 200u);
    auto busy = call("POST", "/api/v1/install", R"({"components":["grim"]})");
    // The second request is refused at once and not queued.
    EXPECT_EQ(busy.status, 409u);
    EXPECT_EQ(busy.body, R"({"error":"Уже выполняется другая операция"})");
    while (install_job_snapshot(*state->install)->running)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto job = *install_job_snapshot(*state->install);
    // Last but one, as the closing line comes after it. The service is enabled for the user,
    // without sudo.
    EXPECT_EQ(job.lines[job.lines.size() - 2], "$ systemctl --user enable --now ydotool.service");
    EXPECT_NE(trv::test::read_text(record()).find("systemctl --user enable --now ydotool.service\n"), std::string::npos);
}

TEST_F(InstallFixture, RequestsWithoutComponentsAreRefused)
{
    // A missing list, a list without a single string, a plain string and a body that is not an
    // object all count as nothing chosen.
    for (const char* body : { "{}", R"({"components":[5,null]})", R"({"components":"grim"})", "[]" }) {
        SCOPED_TRACE(body);
        auto reply = call("POST", "/api/v1/install", body);
        EXPECT_EQ(reply.status, 400u);
        EXPECT_EQ(reply.body, R"({"error":"Не выбрано ни одного компонента"})");
    }
    EXPECT_EQ(call("POST", "/api/v1/install", "{").status, 400u);
    // None of the refused requests may leave a job in the slot.
    EXPECT_EQ(install_job_snapshot(*state->install), std::nullopt);
}

TEST_F(InstallFixture, JobLogKeepsTheNewest300Lines)
{
    // The job is placed by hand, without a worker, so the test can push lines and finish the job
    // itself.
    state->install->job = InstallJob { .running = true };
    for (int i = 0; i < 400; ++i)
        install_log_push(*state->install, std::to_string(i));
    // 400 lines and this one make 401. The oldest 101, "0" to "100", are dropped, so "101" comes
    // first.
    install_log_error(*state->install, "boom");
    finish_install_job(*state->install);
    auto job = *install_job_snapshot(*state->install);
    ASSERT_EQ(job.lines.size(), 300u);
    EXPECT_EQ(job.lines.front(), "101");
    EXPECT_EQ(job.lines.back(), "error: boom");
    EXPECT_EQ(job.error, "boom");
    // A failed job gets no done text. The second job has neither an error nor a text of its own,
    // so finishing it fills in the default.
    EXPECT_EQ(job.done, std::nullopt);

    state->install->job = InstallJob { .running = true };
    finish_install_job(*state->install);
    EXPECT_EQ(install_job_snapshot(*state->install)->done, "Готово");
}

TEST_F(InstallFixture, StatusListsWhatIsInstalled)
{
    auto status = nlohmann::json::parse(call("GET", "/api/v1/install/status").body);
    // Parsed JSON is sorted by key, so this shows that arch is a string and that no other key
    // sorts before it. The opening part is exactly 9 characters long.
    EXPECT_EQ(status.dump().substr(0, 9), R"({"arch":")");
    EXPECT_EQ(status["platform"], "linux");
    // Before the first job the route sends a blank job with id 0, not null.
    EXPECT_EQ(status["job"], nlohmann::json::parse(R"({"done":null,"error":null,"id":0,"lines":[],"name":"","running":false,"started_ms":0})"));
    ASSERT_EQ(status["components"].size(), 7u);
    EXPECT_EQ(status["components"][1].dump().substr(0, 9), R"({"hint":")");

    home.add_tool("grim", "exit 0\n");
    home.add_tool("krfb", "exit 0\n");
    // A data-folder copy that cannot show its help is removed by the detection that finds it.
    trv::test::write_text(viiper_path(), "#!/bin/sh\necho broken >&2\nexit 1\n");
    // Without the execute bits the file could not be run at all, and the case is about a program
    // that runs and fails.
    std::filesystem::permissions(viiper_path(), std::filesystem::perms(0755));
    auto rows = detect_components();
    EXPECT_FALSE(rows[0].installed);
    EXPECT_FALSE(std::filesystem::exists(viiper_path()));
    EXPECT_TRUE(rows[2].installed);   // grim
    // krfb is found by another program than the one named like it, so the row turns to installed
    // just after that program is added.
    EXPECT_FALSE(rows[6].installed);  // krfb needs krfb-virtualmonitor
    home.add_tool("krfb-virtualmonitor", "exit 0\n");
    // VIIPER on PATH without a version line is installed with an empty version.
    home.add_tool("viiper", "echo 'viiper usage'\n");
    // The rows are a snapshot, so detection has to run again to see the new tools.
    rows = detect_components();
    EXPECT_TRUE(rows[6].installed);
    EXPECT_TRUE(rows[0].installed);
    EXPECT_EQ(rows[0].version, "");
}

}  // namespace
