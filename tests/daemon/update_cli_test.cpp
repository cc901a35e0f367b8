/*
 * Runs trv::run_update_command in process against a forge on loopback and compares its exit status
 * and both text streams with what a user should see. A test first sets the forge's answer to the
 * release request, then runs the command with or without downloading, then looks at the streams,
 * the files under the temporary home and the requests the forge received. The answer has to be set
 * before the run, because the command asks for releases while it runs.
 */
#include "fake_forge.hpp"
#include "test_support.hpp"

#include "update_cli.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using nlohmann::json;
using trv::test::FakeForge;
using trv::test::TempHome;

namespace {

struct CommandRun {
    int status;
    std::string out, err;
};

class UpdateCommand : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so files and recorded requests don't carry
    // over. run() passes no folder to the command, yet downloads are expected under home.data().
    TempHome home;
    FakeForge forge;

    std::string remote() const { return forge.base() + "/owner/repo"; }
    std::string label() const { return "127.0.0.1:" + std::to_string(forge.port()) + " · owner/repo"; }

    // The forge answers with a list holding just this release; a second call in the same test
    // changes what the next run sees.
    void publish(std::string tag, json assets)
    {
        json release = { { "tag_name", tag }, { "name", "Выпуск " + tag }, { "html_url", "https://forge/r/" + tag },
            { "assets", assets } };
        forge.set_releases({ .body = json::array({ release }).dump() });
    }

    // The size is only what the release claims. A test that really downloads must keep it in step
    // with the served body.
    json asset(const std::string& name, const std::string& url, uint64_t size)
    {
        return { { "name", name }, { "browser_download_url", url }, { "size", size } };
    }

    CommandRun run(bool download)
    {
        std::ostringstream out, err;
        int status = trv::run_update_command(remote(), download, out, err);
        return { status, out.str(), err.str() };
    }
};

}  // namespace

TEST_F(UpdateCommand, CheckPrintsReleaseAndAssets)
{
    publish("v0.9.0",
        json::array({ asset("trv-daemon.deb", "https://forge/a.deb", 1234), asset("notes.txt", "https://forge/n", 5) }));
    auto result = run(false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
        "сейчас 0.7.7 · на " + label() + " v0.9.0\n"
        "доступно обновление: Выпуск v0.9.0\n"
        "страница: https://forge/r/v0.9.0\n"
        "  файл trv-daemon.deb (1234 байт) https://forge/a.deb\n"
        "  файл notes.txt (5 байт) https://forge/n\n");
    EXPECT_EQ(result.err, "");
    // A check costs one request, the release list; the listed files are not fetched.
    EXPECT_TRUE(forge.requests().size() == 1 && forge.requests()[0].target == "/api/v1/repos/owner/repo/releases?limit=10");

    // The tag equals the running version, here without the leading "v", so the release counts as
    // the latest. With no assets the output has no file lines.
    publish("0.7.7", json::array());
    result = run(false);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "сейчас 0.7.7 · на " + label() + " 0.7.7\nэто последняя версия\nстраница: https://forge/r/0.7.7\n");
}

TEST_F(UpdateCommand, DownloadWritesIntoUpdatesFolder)
{
    auto url = forge.add_file("/dl/trv-daemon-linux-x86_64", { .body = "new daemon" });
    // "new daemon" is 10 bytes, matching the size given here and the count in the final line.
    publish("v1.0.0", json::array({ asset("trv-daemon-linux-x86_64", url, 10) }));
    auto result = run(true);
    auto target = home.data() / "updates" / "trv-daemon-linux-x86_64";
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(result.out.ends_with("  файл trv-daemon-linux-x86_64 (10 байт) " + url + "\nскачиваю в " + target.string()
        + "\nготово: 10 байт\n"))
        << result.out;
    EXPECT_EQ(trv::test::read_text(target), "new daemon");
}

TEST_F(UpdateCommand, FailuresGoToStandardErrorWithStatusOne)
{
    forge.set_releases({ .status = 500, .body = "down" });
    auto result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "проверка обновлений: " + label() + ": HTTP 500: down\n");

    // The only file belongs to another program, so nothing can be chosen. The release summary has
    // already gone to standard output by then, unlike in the HTTP 500 case.
    publish("v1.0.0", json::array({ asset("viiper-linux-amd64", "https://forge/v", 1) }));
    result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.starts_with("сейчас 0.7.7")) << result.out;
    EXPECT_EQ(result.err, "в релизе нет файла для этого компьютера\n");

    // This name is accepted, so the target path is printed before the transfer fails, and no
    // "готово" line follows it.
    publish("v1.0.0", json::array({ asset("trv-daemon.deb", forge.base() + "/gone", 1) }));
    result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(result.out.ends_with("скачиваю в " + (home.data() / "updates" / "trv-daemon.deb").string() + "\n"));
    EXPECT_EQ(result.err, "скачивание: скачивание: HTTP 404\n");
}

TEST_F(UpdateCommand, RefusesAssetNameThatLeavesUpdatesFolder)
{
    auto url = forge.add_file("/evil", { .body = "x" });
    // Joined to the updates folder, this name would resolve to home.data() / "trv-daemon.deb", the
    // path checked below. The link itself works, so the failure can't come from a missing file.
    publish("v1.0.0", json::array({ asset("../trv-daemon.deb", url, 1) }));
    auto result = run(true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "скачивание: имя файла в релизе не годится для сохранения: ../trv-daemon.deb\n");
    EXPECT_EQ(result.out.find("скачиваю"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.data() / "trv-daemon.deb"));
    // The one request is for the release list: the name is refused before the file is asked for.
    EXPECT_EQ(forge.requests().size(), 1u);
}
