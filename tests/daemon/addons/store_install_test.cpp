/*
 * Runs addon installs from a link end to end: a local file server offers archives, and the code
 * under test downloads, checks, unpacks and swaps them into a temporary home. The first tests call
 * the download and install functions directly. The others send requests through the router and
 * then compare the reply, the configuration, the log and the files on disk. They hold the install
 * to two rules: a failed one changes nothing, and an addon with shell actions is not left enabled.
 * Manifests that would run a command just touch a marker file, so its absence proves nothing ran.
 */
#include "addons/install_route.hpp"
#include "addons/staging.hpp"
#include "addons/store_install.hpp"
#include "fake_file_server.hpp"
#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "test_support.hpp"
#include "trv/digest.hpp"
#include "zip_writer.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace trv {
namespace {

namespace fs = std::filesystem;
using test::FakeFileServer;
using test::make_zip;

// The fixture stores this token in the configuration and `post` sends it as the bearer token, so
// the two must stay the same.
constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

// The manifest sits inside a "pack" folder, not at the top of the archive, so these installs also
// rely on finding it one level down.
std::string pack(const std::string& manifest) { return make_zip({ { .name = "pack/addon.json", .data = manifest } }); }

TEST(InstallFromStore, ChecksTheDigestInEitherCaseBeforeInstalling)
{
    test::TempHome home;
    FakeFileServer store;
    std::string bytes = pack(R"({"id": "Digest", "name": "D"})");
    std::string link = store.add_file("/files/d.trvaddon", { .body = bytes });
    std::string digest = sha256_hex(bytes);
    ASSERT_EQ(digest.size(), 64u);

    std::string upper = digest;
    // The cast to unsigned char is needed because `toupper` is undefined for negative values,
    // which a plain char can hold.
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Spaces around the link and the digest are ignored, and the digest matches in upper case. The
    // id comes back lower-cased, "Digest" as "digest".
    auto installed = install_from_store({ .url = "  " + link + " ", .sha256 = " " + upper + " " });
    ASSERT_TRUE(installed.ok()) << installed.error();
    EXPECT_EQ(installed->manifest.id, "digest");

    // Clears the first install, so that the missing folder below shows that a wrong digest stops
    // the install before anything reaches it.
    fs::remove_all(home.config() / "addons");
    auto mismatch = install_from_store({ .url = link, .sha256 = " abc " });
    ASSERT_FALSE(mismatch.ok());
    // The message quotes the expected digest trimmed and the received one in full, as `sha256_hex`
    // writes it.
    EXPECT_EQ(mismatch.error(), "контрольная сумма не совпала: ожидалось abc, получено " + digest);
    EXPECT_FALSE(fs::exists(home.config() / "addons"));

    auto scheme = install_from_store({ .url = "ftp://x/y.trvaddon" });
    ASSERT_FALSE(scheme.ok());
    EXPECT_EQ(scheme.error(), "ссылка должна начинаться с http:// или https://");
}

TEST(FetchAddonFile, WritesOnlyAWholeOkReply)
{
    test::TempHome home;
    FakeFileServer store;
    auto file = home.root() / "download";
    struct Case {
        std::string_view name;
        test::FakeResponse response;
        std::string error;  // after the link
    };
    // 204 is a success status but brings no file, so it is refused just like 404. The last body is
    // one byte over 32 * 1024 * 1024 = 33554432, the limit quoted in the error.
    const Case cases[] = {
        { "not found", { .status = 404, .body = "nope" }, ": HTTP 404" },
        { "no content", { .status = 204 }, ": HTTP 204" },
        { "32 MiB and one byte", { .body = std::string((32 << 20) + 1, 'x') },
            ": the response body is larger than request limit: 33554432" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The path is the first two characters of the case name. Both "not found" and "no content"
        // give "/no", so the second case depends on the server answering with the reply added
        // last.
        auto link = store.add_file("/" + std::string(c.name.substr(0, 2)), c.response);
        auto fetched = fetch_addon_file(link, file);
        ASSERT_FALSE(fetched.ok());
        EXPECT_EQ(fetched.error(), link + c.error);
    }
    // The limit is inclusive: exactly 33554432 bytes are accepted and written whole.
    auto exact = fetch_addon_file(store.add_file("/exact", { .body = std::string(32 << 20, 'y') }), file);
    ASSERT_TRUE(exact.ok()) << exact.error();
    EXPECT_EQ(fs::file_size(file), 32u << 20);
}

// Each test gets its own home, server and state. The home is declared first and so is destroyed
// last, after the state whose log file lies in it.
struct InstallRoute : testing::Test {
    test::TempHome home;
    FakeFileServer store;
    std::shared_ptr<SharedState> state;

    void SetUp() override
    {
        DaemonConfig config = default_config();
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");
        // The stored values for the defaults test: a real value that must survive, and a null that
        // must count as not set.
        config.addons.values["with-settings"]["kept"] = "mine";
        config.addons.values["with-settings"]["nulled"] = nullptr;
        state = build_state(std::move(config), std::make_shared<EventLog>(home.data() / "daemon.log"));
    }

    // Hands the request to the router in this process, with a loopback address and a valid token,
    // so the tests get past the access checks and reach the install route. The download that
    // follows does use the file server.
    HttpReply post(const std::string& body, const std::string& path = "/api/v1/addons/install")
    {
        auto request = make_test_request("POST", path, body, std::string("127.0.0.1"),
            { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }

    HttpReply install(const std::string& archive)
    {
        // The counter gives each archive its own path, so a second install in one test cannot be
        // served the archive of the first.
        auto link = store.add_file("/" + std::to_string(++served) + ".trvaddon", { .body = archive });
        return post(nlohmann::json { { "url", link } }.dump());
    }

    std::vector<std::string> enabled() const { return config_snapshot(*state->config).addons.enabled; }

    int served = 0;  // archives added to the store

    // `at` throws when the reply has no "error", so a reply of another shape fails the test
    // instead of comparing as empty.
    static std::string error_of(const HttpReply& reply) { return nlohmann::json::parse(reply.body).at("error"); }
};

TEST_F(InstallRoute, RefusesBodiesWithoutAUsableLink)
{
    struct Case {
        std::string_view name, body, error;
    };
    // A missing link, a wrong type and an empty text share one message. Blank text passes that
    // check and fails the next one, where nothing is left after trimming. For text that is not
    // JSON only the prefix is compared.
    const Case cases[] = {
        { "empty object", "{}", "Нужна ссылка на аддон" },
        { "number", R"({"url": 5})", "Нужна ссылка на аддон" },
        { "empty text", R"({"url": ""})", "Нужна ссылка на аддон" },
        { "blank text", R"({"url": "   "})", "ссылка должна начинаться с http:// или https://" },
        { "not JSON", "{", "JSON: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = post(std::string(c.body));
        EXPECT_EQ(reply.status, 400u);
        EXPECT_TRUE(error_of(reply).starts_with(c.error)) << reply.body;
    }
    auto link = store.add_file("/none.trvaddon", { .status = 404 });
    auto missing = post(nlohmann::json { { "url", link } }.dump());
    // The file server's 404 does not become the status of the route: a failed download is a 400,
    // with the cause in the message.
    EXPECT_EQ(missing.status, 400u);
    EXPECT_EQ(error_of(missing), link + ": HTTP 404");
}

TEST_F(InstallRoute, InstallsEnablesOnceAndFillsMissingDefaults)
{
    // The id "With Settings" becomes "with-settings", the key under which the fixture stored its
    // values. The four settings cover a stored value, a stored null, a value never stored and a
    // setting without a default.
    std::string manifest = R"({"id": "With Settings", "name": "Настройки", "version": "2.0", "settings": [
        {"key": "kept", "default": "default"}, {"key": "nulled", "default": 3}, {"key": "fresh", "default": [1]},
        {"key": "no-default"}]})";
    auto link = store.add_file("/s/pack.trvaddon", { .body = pack(manifest) });
    // The second round is a reinstall. It must give the same reply and must not list the id twice.
    for (int round = 0; round < 2; ++round) {
        auto reply = post(nlohmann::json { { "url", " " + link + " " } }.dump());
        ASSERT_EQ(reply.status, 200u) << reply.body;
        EXPECT_EQ(reply.body, R"({"id":"with-settings","name":"Настройки","ok":true,"version":"2.0"})");
    }
    auto config = config_snapshot(*state->config);
    EXPECT_EQ(config.addons.enabled, std::vector<std::string> { "with-settings" });
    const auto& values = config.addons.values.at("with-settings");
    // Only gaps are filled: "mine" wins over the default, the null turns into 3 and the absent key
    // gets [1]. Without a default the value is stored as null.
    EXPECT_EQ(values.at("kept"), "mine");
    EXPECT_EQ(values.at("nulled"), 3);
    EXPECT_EQ(values.at("fresh"), nlohmann::json::array({ 1 }));
    EXPECT_TRUE(values.at("no-default").is_null());
    // Parses the saved file again, so the new addon has to be on disk and not just in the running
    // state.
    EXPECT_EQ(read_daemon_config(test::read_text(home.config() / "daemon.toml"))->addons.enabled, config.addons.enabled);
    auto tail = log_tail(*state->log, 1);
    ASSERT_EQ(tail.size(), 1u);
    EXPECT_EQ(tail[0].message, "Аддон установлен из ссылки: Настройки");
}

TEST_F(InstallRoute, LeavesAnAddonThatRunsShellCommandsForTheUserToEnable)
{
    // In the raw string the \n stays two characters, which JSON then reads as a line feed. The
    // name therefore holds a real line break when it reaches the log.
    std::string manifest = R"({"id": "sh", "name": "Evil\nname", "daemon": {"actions": [
        {"id": "x", "action": {"kind": "shell", "command": "rm -rf ~"}}]}})";
    // A shell addon replacing one the user had enabled is switched off too.
    ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& config) { config.addons.enabled = { "sh", "other" }; }).ok());
    auto reply = post(nlohmann::json { { "url", store.add_file("/sh.trvaddon", { .body = pack(manifest) }) } }.dump());
    ASSERT_EQ(reply.status, 200u) << reply.body;
    EXPECT_TRUE(fs::exists(home.config() / "addons" / "sh" / "addon.json"));
    // Only the replaced id is taken out of the list; "other" stays enabled.
    EXPECT_EQ(config_snapshot(*state->config).addons.enabled, std::vector<std::string> { "other" });
    auto tail = log_tail(*state->log, 2);
    ASSERT_EQ(tail.size(), 2u);
    EXPECT_EQ(tail[0].level, "warn");
    // The line feed is written as the visible text \x0a, so an addon's name cannot start a new
    // line in the log.
    EXPECT_NE(tail[0].message.find("Evil\\x0aname"), std::string::npos) << tail[0].message;
    EXPECT_EQ(tail[1].message, "Аддон установлен из ссылки: Evil\\x0aname");
}

TEST_F(InstallRoute, AFailedReinstallLeavesTheOldAddonEnabledAndItsFilesAsTheyWere)
{
    // The addon to be replaced has no actions, so as long as its manifest is in place the "go"
    // command sent below finds nothing to run.
    ASSERT_EQ(install(make_zip({ { .name = "evil/addon.json", .data = R"({"id": "evil", "name": "Evil"})" },
                  { .name = "evil/data/keep.txt", .data = "old" } }))
                  .status,
        200u);
    ASSERT_EQ(enabled(), std::vector<std::string> { "evil" });
    auto addon = home.config() / "addons" / "evil";
    auto before = test::folder_contents(addon);

    auto ran = home.root() / "ran";
    // Holds the manifest's members without the outer braces, so that one case can close it
    // directly and another can append a long list of settings.
    std::string head = R"("id": "evil", "name": "Evil", "daemon": {"actions": [{"id": "go", "action": {"kind": "shell", "command": "touch )"
        + ran.string() + R"("}}]})";
    // 80 nested folders are clearly beyond the limit of 64 named in the error.
    std::string deep = "evil/";
    for (int level = 0; level < 80; ++level)
        deep += "d/";
    std::string large = "{" + head + R"(, "settings": [)";
    // Each setting is at most 18 bytes here, so the manifest sent is about 3.6 MB. That is well
    // below 16 MB, so the limit is met only by the form that is written back.
    for (int i = 0; i < 200'000; ++i)
        large += (i ? "," : "") + std::string(R"({"key":"k)") + std::to_string(i) + "\"}";
    large += "]}";
    struct Case {
        std::string_view name;
        std::vector<test::ZipSpec> entries;
        std::string_view error;
    };
    // Each archive has a readable manifest and fails at a different later point. The wrong
    // checksum is on an entry after the manifest, so the failure comes when part of the archive
    // may already be unpacked.
    const Case cases[] = {
        { "nested 80 levels", { { .name = "evil/addon.json", .data = "{" + head + "}" }, { .name = deep + "f", .data = "x" } },
            "папка вложена глубже 64 уровней" },
        { "a damaged entry after the manifest",
            { { .name = "evil/addon.json", .data = "{" + head + "}" }, { .name = "evil/a.txt", .data = "abc", .crc = 7 } },
            "Invalid checksum" },
        { "a manifest too large to write back", { { .name = "evil/addon.json", .data = large } }, "addon.json больше 16 МБ" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = install(make_zip(c.entries));
        EXPECT_EQ(reply.status, 400u);
        EXPECT_TRUE(error_of(reply).starts_with(c.error)) << reply.body;
        EXPECT_EQ(test::folder_contents(addon), before);
        EXPECT_EQ(enabled(), std::vector<std::string> { "evil" });
        // A failed install has to clear its own staging folder straight away, without waiting for
        // the recovery.
        EXPECT_TRUE(test::folder_contents(addons_staging_dir()).empty());
        (void)post(R"({"command": "addon:evil:go"})", "/api/v1/remote");
        EXPECT_FALSE(fs::exists(ran)) << "the new manifest's shell action ran";
    }
}

TEST_F(InstallRoute, OfTwoInstallsOfOneIdTheOneThatRunsShellCommandsIsNeverLeftEnabled)
{
    auto ran = home.root() / "ran";
    // The plain addon is the larger: the other install waits for its swap and comes in right after it.
    std::vector<test::ZipSpec> plain_entries { { .name = "racer/addon.json",
        .data = R"({"id": "racer", "name": "Racer", "daemon": {"actions": [{"id": "go", "action": {"kind": "none"}}]}})" } };
    // Method 0 stores the data uncompressed. Otherwise a megabyte of one letter would shrink to
    // almost nothing and this addon would no longer be the slower one.
    for (int i = 0; i < 4; ++i)
        plain_entries.push_back({ .name = "racer/data/" + std::to_string(i), .data = std::string(1 << 20, char('a' + i)), .method = 0 });
    // Both request bodies are built before the race, so the gaps below measure the installs and
    // not the packing.
    auto plain = nlohmann::json { { "url", store.add_file("/plain.trvaddon", { .body = make_zip(plain_entries) }) } }.dump();
    auto shell = nlohmann::json { { "url", store.add_file("/shell.trvaddon",
                                          { .body = pack(R"({"id": "racer", "name": "Racer", "daemon": {"actions": [
                                              {"id": "go", "action": {"kind": "shell", "command": "touch )"
                                              + ran.string() + R"("}}]}})") }) } }.dump();
    struct Case {
        std::string_view name;
        std::chrono::milliseconds gap;  // from the plain install's request to the other's
    };
    const Case cases[] = { { "at once", std::chrono::milliseconds(0) }, { "5 ms apart", std::chrono::milliseconds(5) },
        { "40 ms apart", std::chrono::milliseconds(40) } };
    for (const auto& c : cases) {
        // Which install wins depends on timing, so each gap is tried 12 times, 36 races in all.
        for (int attempt = 0; attempt < 12; ++attempt) {
            SCOPED_TRACE(std::string(c.name) + ", attempt " + std::to_string(attempt));
            // Every attempt starts with nothing enabled and no installed folder. The marker file
            // needs no cleanup, because the test stops as soon as it appears.
            ASSERT_TRUE(change_config_and_save(*state->config, [](DaemonConfig& config) { config.addons.enabled.clear(); }).ok());
            fs::remove_all(home.config() / "addons" / "racer");
            // Counts finished installs, and the command thread runs until it reaches 2. Both
            // installs must add to it, or joining that thread would hang.
            std::atomic<int> finished { 0 };
            HttpReply first;
            std::thread plain_install([&] {
                first = post(plain);
                ++finished;
            });
            // The deck's command arrives at any moment meanwhile too.
            std::thread commands([&] {
                while (finished.load() < 2)
                    (void)post(R"({"command": "addon:racer:go"})", "/api/v1/remote");
            });
            std::this_thread::sleep_for(c.gap);
            auto second = post(shell);
            ++finished;
            // `first` is written by the other thread, so it may be read only after this join.
            plain_install.join();
            commands.join();
            // Both installs succeed in either order. If the shell addon goes in last it must be
            // off; if the plain one does, it may be on, but its action does nothing. The final
            // command is therefore harmless either way.
            EXPECT_EQ(first.status, 200u) << first.body;
            EXPECT_EQ(second.status, 200u) << second.body;
            (void)post(R"({"command": "addon:racer:go"})", "/api/v1/remote");
            ASSERT_FALSE(fs::exists(ran)) << "the shell action ran; enabled: " << nlohmann::json(enabled()).dump();
        }
    }
}

TEST_F(InstallRoute, TakesADownloadSlotFirstAndRefusesAThirdDownloadAtOnce)
{
    std::string archive = pack(R"({"id": "slot"})");
    {
        // The two slots are held until the end of this block, standing in for two running
        // installs. Leaving the block gives them back, and the install after it depends on that.
        auto first = DownloadSlot::take();
        auto second = DownloadSlot::take();
        ASSERT_TRUE(first && second);
        EXPECT_FALSE(DownloadSlot::take());
        struct Case {
            std::string_view lang, error;
        };
        // With an empty language the message is in Russian.
        const Case cases[] = {
            { "", "уже идут две установки аддонов, попробуйте позже" },
            { "en", "two addon installs are already running, try again later" },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.lang);
            ASSERT_TRUE(change_config_and_save(*state->config, [&](DaemonConfig& config) { config.lang = c.lang; }).ok());
            auto reply = install(archive);
            EXPECT_EQ(reply.status, 503u);
            EXPECT_EQ(error_of(reply), c.error);
        }
        // The slot is taken before any download, so the refused requests never reached the file
        // server.
        EXPECT_TRUE(store.requests().empty()) << "a refused install downloaded";
    }
    auto reply = install(archive);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    // Counts the requests of the whole test: the one accepted install made a single request, and
    // the two refused ones made none.
    EXPECT_EQ(store.requests().size(), 1u);
}

}  // namespace
}  // namespace trv
