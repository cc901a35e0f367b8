// --check-updates and --download-update of the real binary against a fake forge on 127.0.0.1.
#include "fake_forge.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using trv::test::FakeForge;
using trv::test::FakeResponse;
using trv::test::run_daemon;
using trv::test::TempHome;

TEST(UpdateCommand, CheckAndDownloadThroughConfiguredSource)
{
    TempHome home;
    FakeForge forge;
    std::string file_url = forge.add_file("/files/trv-daemon-linux-x86_64", FakeResponse { .body = "binary!" });
    // The announced size is the length of "binary!", seven bytes, and both commands have to print
    // it back as "7 байт".
    forge.set_releases(FakeResponse { .body = R"([{"tag_name":"v0.8.0","name":"Torvaline 0.8","html_url":"https://example.invalid/r",
        "assets":[{"name":"trv-daemon-linux-x86_64","browser_download_url":")"
            + file_url + R"(","size":7}]}])" });
    // The source is the forge's own loopback address followed by owner/repo. The file has to exist
    // before the first run, since nothing on the command line names the source.
    trv::test::write_text(home.config() / "daemon.toml", "update_remote = \"" + forge.base() + "/owner/repo\"\n");

    auto check = run_daemon({ "--check-updates" }, home.root() / "out");
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.out,
        "сейчас 0.7.7 · на 127.0.0.1:" + std::to_string(forge.port()) + " · owner/repo v0.8.0\n"
            + "доступно обновление: Torvaline 0.8\nстраница: https://example.invalid/r\n"
            + "  файл trv-daemon-linux-x86_64 (7 байт) " + file_url + "\n");

    auto download = run_daemon({ "--download-update" }, home.root() / "out");
    EXPECT_EQ(download.status, 0) << download.err;
    auto target = home.data() / "updates" / "trv-daemon-linux-x86_64";
    EXPECT_NE(download.out.find("скачиваю в " + target.string() + "\nготово: 7 байт\n"), std::string::npos) << download.out;
    EXPECT_EQ(trv::test::read_text(target), "binary!");
    // Only the nine permission bits are compared, without the file type bits that st_mode also
    // carries. 0755 means the download has to end up executable, which the HTTP answer itself does
    // not convey.
    struct stat info {};
    ::stat(target.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.lock"));

    // This swaps the release list only; the asset stays served. The check must now exit with 1 and
    // its error text must begin with the prefix, hence the comparison with position 0.
    forge.set_releases(FakeResponse { .status = 500, .body = "down" });
    auto failed = run_daemon({ "--check-updates" }, home.root() / "out");
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err.find("проверка обновлений: "), 0u) << failed.err;
}
