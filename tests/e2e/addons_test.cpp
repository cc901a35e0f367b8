// Installing an addon through the API of the real binary, from a loopback store.
#include "fake_file_server.hpp"
#include "test_support.hpp"
#include "zip_writer.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/http_client.hpp"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Written into daemon.toml as api_token, so the tests can send it as a bearer token without
// pairing first.
constexpr const char* k_token = "00112233445566778899aabbccddeeff0011223344556677";

// Goes through install, reinstall and a failed install on one daemon, then checks the files,
// daemon.toml and the status answer that result.
TEST(AddonsApi, InstallsFromALinkEnablesOnceAndLeavesTheTempFolderEmpty)
{
    trv::test::TempHome home;
    trv::test::FakeFileServer store;
    auto tmp = home.root() / "tmp";
    fs::create_directories(tmp);
    // The daemon listens on two ports, this one and the next, so both have to be free.
    uint16_t port = trv::test::free_tcp_port(true);
    // The values table stands last because TOML assigns every key after a table header to that
    // table. It holds a user's value for an addon that isn't installed yet, which the install must
    // keep.
    trv::test::write_text(home.config() / "daemon.toml",
        "api_port = " + std::to_string(port) + "\ninput_port = " + std::to_string(port + 1) + "\napi_token = \"" + k_token
            + "\"\napi_password_hash = \"" + trv::hash_password("pass") + "\"\nsetup_done = true\n\n[addons.values.my-addon]\nkept = \"mine\"\n");
    // TMPDIR points the daemon at a folder that nothing else uses, so any file found there after
    // an install was left by the daemon.
    trv::test::DaemonProcess daemon({ "--headless" }, home.root() / "out", { { "TMPDIR", tmp.string() } });
    ASSERT_TRUE(daemon.wait_for_output("torvaline работает в фоне", 10s)) << daemon.err();

    // The id "My Addon" is expected to become "my-addon", and the "pack/" folder of the archive to
    // vanish from the installed paths. "kept" already has a value in daemon.toml, "fresh" has none
    // and should receive its default, 7.
    auto link = store.add_file("/pack.trvaddon",
        { .body = trv::test::make_zip({ { .name = "pack/addon.json",
              .data = R"({"id": "My Addon", "name": "Mine", "version": "1.2",
                          "settings": [{"key": "kept", "default": "d"}, {"key": "fresh", "default": 7}]})" },
            { .name = "pack/theme.css", .data = "body{}" } }) });
    auto base = "http://127.0.0.1:" + std::to_string(port);
    // Checks the temporary folder after every request, refused ones included. It uses EXPECT
    // because ASSERT returns without a value, which a lambda returning a response can't do; a
    // failed transfer therefore yields a default response.
    auto install = [&](const std::string& body) {
        auto reply = trv::http_post({ .url = base + "/api/v1/addons/install",
            .body = body,
            .content_type = "application/json",
            .headers = { std::string("Authorization: Bearer ") + k_token } });
        EXPECT_TRUE(reply.ok()) << reply.error();
        EXPECT_TRUE(fs::is_empty(tmp)) << "the temporary folder keeps files";
        return reply.ok() ? *reply : trv::HttpResponse {};
    };

    // The second round installs over the first and must give the same answer.
    for (int round = 0; round < 2; ++round) {
        auto reply = install(nlohmann::json { { "url", link } }.dump());
        ASSERT_EQ(reply.status, 200) << reply.body;
        EXPECT_EQ(reply.body, R"({"id":"my-addon","name":"Mine","ok":true,"version":"1.2"})");
    }
    // The store's 404 reaches the API's caller as a 400, with the link and the cause in the error
    // text.
    auto missing = install(nlohmann::json { { "url", store.base() + "/gone.trvaddon" } }.dump());
    EXPECT_EQ(missing.status, 400);
    nlohmann::json refused { { "error", store.base() + "/gone.trvaddon: HTTP 404" } };
    EXPECT_EQ(missing.body, refused.dump());

    // The installed manifest is not a byte copy of the archived one: the id is the normalised one
    // and the indentation is two spaces.
    auto manifest = trv::test::read_text(home.config() / "addons" / "my-addon" / "addon.json");
    EXPECT_TRUE(manifest.starts_with("{\n  \"id\": \"my-addon\",\n  \"name\": \"Mine\",")) << manifest;
    EXPECT_TRUE(fs::exists(home.config() / "addons" / "my-addon" / "theme.css"));
    auto config = trv::test::read_text(home.config() / "daemon.toml");
    // The whole list is matched, so a second "my-addon" added by the reinstall would fail here.
    EXPECT_NE(config.find("enabled = [\"my-addon\"]"), std::string::npos) << config;
    EXPECT_NE(config.find("kept = \"mine\""), std::string::npos) << config;
    EXPECT_NE(config.find("fresh = 7"), std::string::npos) << config;

    auto status = trv::http_get({ .url = base + "/api/v1/status", .headers = { std::string("Authorization: Bearer ") + k_token } });
    ASSERT_TRUE(status.ok()) << status.error();
    auto addons = nlohmann::json::parse(status->body).at("addons");
    ASSERT_EQ(addons.size(), 1u);
    EXPECT_EQ(addons[0].at("id"), "my-addon");
    EXPECT_EQ(addons[0].at("enabled"), true);
    EXPECT_TRUE(daemon.wait_for_output("[info] Аддон установлен из ссылки: Mine", 5s, true)) << daemon.err();

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(5s), std::optional<int>(0));
}

// Lays out by hand what an interrupted install leaves on disk, then starts the daemon once and
// expects the old addon back in place and enabled.
TEST(AddonsApi, StartPutsBackAnAddonThatAKilledInstallHadSetAsideAndSwitchedOff)
{
    trv::test::TempHome home;
    uint16_t port = trv::test::free_tcp_port(true);
    // No addon is listed as enabled here, so the enabled state seen at the end has to come from
    // the recovery at start.
    trv::test::write_text(home.config() / "daemon.toml",
        "api_port = " + std::to_string(port) + "\ninput_port = " + std::to_string(port + 1) + "\napi_token = \"" + k_token
            + "\"\napi_password_hash = \"" + trv::hash_password("pass") + "\"\nsetup_done = true\n");
    // Killed between moving the old addon aside and renaming the new one, which runs shell commands, in.
    auto stage = home.config() / ".addons-staging" / "0123456789ab-kept";
    // Kept in a variable so that the restored file can be compared with it byte for byte.
    std::string old_manifest = R"({"id": "kept", "name": "Kept"})";
    trv::test::write_text(stage / "aside" / "kept" / "addon.json", old_manifest);
    trv::test::write_text(stage / "aside" / "kept" / "data.txt", "old");
    // Same id as the old addon but different content, so the comparison below shows which of the
    // two ended up installed.
    trv::test::write_text(stage / "addon" / "addon.json",
        R"({"id": "kept", "daemon": {"actions": [{"id": "go", "action": {"kind": "shell", "command": "true"}}]}})");
    // The note names the addon and the folder the install set aside (device:inode), as an install writes it.
    struct stat aside {};
    // Must run after the files are written, since the folder has no inode before that. Recreating
    // the folder afterwards would make the note name a different one.
    ASSERT_EQ(::lstat((stage / "aside" / "kept").c_str(), &aside), 0);
    // Two lines: the addon id, then for example "2049:131" for device 2049 and inode 131.
    trv::test::write_text(stage / "switched-off", "kept\n" + std::to_string(aside.st_dev) + ":" + std::to_string(aside.st_ino));

    trv::test::DaemonProcess daemon({ "--headless" }, home.root() / "out");
    ASSERT_TRUE(daemon.wait_for_output("torvaline работает в фоне", 10s)) << daemon.err();
    // Comparing the whole folder also rules out extra files from the new addon.
    EXPECT_EQ(trv::test::folder_contents(home.config() / "addons" / "kept"),
        (std::map<std::string, std::string> { { "addon.json", old_manifest }, { "data.txt", "old" } }));
    EXPECT_FALSE(fs::exists(home.config() / ".addons-staging" / "0123456789ab-kept"));

    auto status = trv::http_get({ .url = "http://127.0.0.1:" + std::to_string(port) + "/api/v1/status",
        .headers = { std::string("Authorization: Bearer ") + k_token } });
    ASSERT_TRUE(status.ok()) << status.error();
    auto addons = nlohmann::json::parse(status->body).at("addons");
    ASSERT_EQ(addons.size(), 1u);
    EXPECT_EQ(addons[0].at("id"), "kept");
    EXPECT_EQ(addons[0].at("enabled"), true);

    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait(5s), std::optional<int>(0));
}

}  // namespace
