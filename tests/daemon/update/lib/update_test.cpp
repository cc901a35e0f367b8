/*
 * Checks the way from a typed repository address to a release file on disk. The pure steps
 * (address parsing, version order, asset choice, file names, the rule for plain http) run on
 * tables of inputs and expected outputs. The network steps run against a fake server on this
 * computer: a test registers a reply, calls `http_get`, `list_releases` or `download_to_file`,
 * then compares the result and, in places, the requests the fake recorded. A reply has to be
 * registered before the call that fetches it. Error texts are expected in Russian, many of them
 * word for word, so rewording a message means changing the tables.
 */
#include "fake_forge.hpp"
#include "test_support.hpp"

#include "trv/http_client.hpp"
#include "update/lib/update.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace trv;
using nlohmann::json;
using trv::test::FakeForge;
using trv::test::FakeResponse;
using trv::test::TempHome;

namespace {

// A stable release unless told otherwise, with just a tag, a name and the two flags. It has no
// assets, notes or dates, so the tests using it also show that a release without them is accepted.
json release(std::string tag, bool draft = false, bool prerelease = false)
{
    return { { "tag_name", tag }, { "name", "release " + tag }, { "draft", draft }, { "prerelease", prerelease } };
}

// The Gitea kind decides the request path, `/api/v1/repos/owner/repo/releases?limit=10`; a test of
// the other kind has to build its own source.
RepoSource forge_source(const FakeForge& forge) { return { forge.base(), "owner/repo", ForgeKind::Gitea }; }

// Has to match the label the error texts carry for `forge_source`: the host with its port but no
// scheme, a middle dot, then the repository.
std::string forge_label(const FakeForge& forge) { return "127.0.0.1:" + std::to_string(forge.port()) + " · owner/repo"; }

}  // namespace

TEST(ParseRepoUrl, ReadsEveryAddressForm)
{
    struct Case {
        std::string_view name, input, base, repo;
        ForgeKind kind;
    };
    const Case cases[] = {
        { "web host without scheme", "github.com/owner/repo.git", "https://github.com", "owner/repo", ForgeKind::GitHub },
        { "secure-shell short form", "git@github.com:owner/repo.git", "https://github.com", "owner/repo", ForgeKind::GitHub },
        { "extra path segments ignored", "https://code.example.org/owner/repo/releases/tag/v1", "https://code.example.org",
            "owner/repo", ForgeKind::Gitea },
        { "public API address", "https://api.github.com/repos/owner/repo", "https://github.com", "owner/repo",
            ForgeKind::GitHub },
        { "self-hosted github-style", "https://github.acme.corp/team/tool", "https://github.acme.corp", "team/tool",
            ForgeKind::GitHub },
        { "plain http and a port kept", "http://127.0.0.1:3000/o/r", "http://127.0.0.1:3000", "o/r", ForgeKind::Gitea },
        { "ssh scheme with user", "ssh://git@code.example.org/o/r.git", "https://code.example.org", "o/r",
            ForgeKind::Gitea },
        { "surrounding space and empty segments", "  https://code.example.org//o//r/  ", "https://code.example.org", "o/r",
            ForgeKind::Gitea },
        { "empty means our own project", "   ", "https://code.torvaline.org", "torvaline/torvaline", ForgeKind::Gitea },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = parse_repo_url(c.input);
        // The fields below are read through the result, so a failed parse has to end the test
        // here; the rows after it are then not run.
        ASSERT_TRUE(source.ok()) << source.error();
        EXPECT_EQ(source->base, c.base);
        EXPECT_EQ(source->repo, c.repo);
        EXPECT_EQ(source->kind, c.kind);
    }
}

TEST(ParseRepoUrl, RefusesIncompleteAddresses)
{
    struct Case {
        std::string_view name, input, error;
    };
    const Case cases[] = {
        { "single path segment", "https://code.example.org/owner",
            "нужен адрес вида https://хост/владелец/репозиторий: https://code.example.org/owner" },
        { "short form without colon", " git@code.example.org ", "адрес без пути: git@code.example.org" },
        { "nothing after scheme", "https:///", "нет имени хоста: https:///" },
        { "empty host after user", "https://git@/o/r", "нет имени хоста: https://git@/o/r" },
        { "repository only .git", "https://code.example.org/o/.git",
            "пустой владелец или репозиторий: https://code.example.org/o/.git" },
        { "blank owner", "https://code.example.org/ /r", "пустой владелец или репозиторий: https://code.example.org/ /r" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = parse_repo_url(c.input);
        ASSERT_FALSE(source.ok());
        EXPECT_EQ(source.error(), c.error);
    }
}

TEST(ReleaseSource, LabelAndListAddress)
{
    EXPECT_EQ(describe_release_source({ "https://code.example.org//", "o/r", ForgeKind::Gitea }), "code.example.org · o/r");
    EXPECT_EQ(describe_release_source(default_release_source()), "code.torvaline.org · torvaline/torvaline");
    // The list address depends on the kind and, for GitHub, on the host too: `github.com` is asked
    // through `api.github.com`, another host under its own `/api/v3`. The page size is called
    // `per_page` there and `limit` on Gitea; both ask for ten releases.
    EXPECT_EQ(release_list_url({ "https://github.com", "o/r", ForgeKind::GitHub }),
        "https://api.github.com/repos/o/r/releases?per_page=10");
    EXPECT_EQ(release_list_url({ "https://github.acme.corp", "team/tool", ForgeKind::GitHub }),
        "https://github.acme.corp/api/v3/repos/team/tool/releases?per_page=10");
    EXPECT_EQ(release_list_url({ "https://code.example.org", "o/r", ForgeKind::Gitea }),
        "https://code.example.org/api/v1/repos/o/r/releases?limit=10");
}

TEST(VersionNewer, ComparesDigitRuns)
{
    struct Case {
        std::string_view a, b;
        bool newer;
    };
    const Case cases[] = {
        { "v0.8", "0.7.7", true },
        { "0.7.7", "0.7.7.0", false },
        { "0.7.7.1", "0.7.7", true },
        { "1.10.0", "1.9.9", true },
        { "1.9.9", "1.10.0", false },
        { "Vv2", "1.99", true },
        { " 1.10.0-rc2 ", "1.10.0", true },
        { "", "0.0.0", false },
        { "release", "0", false },
        { "1.99999999999999999999999.5", "1.5", false },
        { "1.007", "1.6", true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
        EXPECT_EQ(version_newer(c.a, c.b), c.newer);
    }
}

TEST(PickReleaseAsset, PrefersLinuxFilesThenAnyOfOurs)
{
    auto names = [](std::vector<std::string> list) {
        std::vector<ReleaseAsset> assets;
        for (auto& name : list)
            assets.push_back({ name, "https://h/" + name, 1 });
        return assets;
    };
    struct Case {
        std::string_view name;
        std::vector<std::string> assets;
        std::optional<std::string> chosen;
    };
    // The choice takes two passes. The first looks for a file of ours that suits Linux, the second
    // accepts any file of ours, which is how the `.exe` gets chosen when nothing better exists.
    // Within a pass the release's own order decides, as the first two rows show with the same
    // files swapped. The letter case of a name does not matter, and `viiper-linux-amd64` is
    // refused because suiting Linux does not make it ours.
    const Case cases[] = {
        { "linux first", { "trv-daemon-linux-x86_64", "trv-daemon.deb" }, "trv-daemon-linux-x86_64" },
        { "deb first", { "trv-daemon.deb", "trv-daemon-linux-x86_64" }, "trv-daemon.deb" },
        { "second pass", { "notes.txt", "trv-daemon-windows.exe" }, "trv-daemon-windows.exe" },
        { "upper case image", { "TRV-Daemon-x86_64.AppImage" }, "TRV-Daemon-x86_64.AppImage" },
        { "linux beats earlier other", { "trv-daemon-macos.zip", "trv-daemon.tar.gz" }, "trv-daemon.tar.gz" },
        { "none of ours", { "viiper-linux-amd64", "other.deb" }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto chosen = pick_release_asset(names(c.assets));
        // Presence has to agree first: `*c.chosen` below is read after testing `chosen` alone.
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value());
        if (chosen) {
            EXPECT_EQ(chosen->name, *c.chosen);
        }
    }
}

TEST(DownloadNames, PlainFileNamesAndSideFiles)
{
    // Dots are refused only when they are the whole name, so `..x` passes.
    for (std::string_view name : { "trv-daemon.deb", "..x", "a b" })
        EXPECT_TRUE(is_plain_file_name(name)) << name;
    // The element type is spelled out because literals and a `string_view` in one braced list give
    // the loop no common type to deduce. The last name is given its length, 3, since a view made
    // from the literal alone would end at the zero byte and become the valid name `a`.
    for (std::string_view name : std::initializer_list<std::string_view> {
             "", ".", "..", "../trv-daemon", "a/b", "a\\b", std::string_view("a\0b", 3) })
        EXPECT_FALSE(is_plain_file_name(name)) << name;

    struct Case {
        std::string_view target, side;
    };
    // The side file keeps the target's last extension and adds `.part`; without an extension it
    // gets `.bin.part`. A leading dot does not start an extension, so `.hidden` counts as having
    // none. An extension that is not valid text, like the `\xff` one, is replaced by `.bin` too.
    const Case cases[] = {
        { "/u/viiper", "/u/viiper.bin.part" },
        { "/u/trv-daemon-x86_64.AppImage", "/u/trv-daemon-x86_64.AppImage.part" },
        { "/u/trv-daemon.tar.gz", "/u/trv-daemon.tar.gz.part" },
        { "/u/.hidden", "/u/.hidden.bin.part" },
        { "/u/file.\xff", "/u/file.bin.part" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(download_side_path(c.target).string(), c.side);
}

TEST(HttpClient, PlainHttpOnlyToLoopback)
{
    struct Case {
        std::string_view url;
        bool allowed;
    };
    const Case cases[] = {
        { "http://127.0.0.1:1/x", true },
        { "http://127.5.6.7/x", true },
        { "http://LocalHost:8/x", true },
        { "http://[::1]:8/x", true },
        { "https://example.org/x", true },
        { "HTTPS://example.org/x", true },
        { "http://example.org/x", false },
        { "http://0.0.0.0/x", false },
        { "http://128.0.0.1/x", false },
        { "http://[::2]/x", false },
        { "ftp://127.0.0.1/x", false },
        { "file:///etc/passwd", false },
        { "no address", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(check_request_url(c.url, PlainHttp::LoopbackOnly).ok(), c.allowed);
    }
    // `PlainHttp::Allowed` lifts the rule about the host, not the one about the scheme.
    EXPECT_TRUE(check_request_url("http://example.org/x", PlainHttp::Allowed).ok());
    EXPECT_FALSE(check_request_url("ftp://example.org/x", PlainHttp::Allowed).ok());
}

TEST(HttpClient, CapsBodyAndFollowsRedirects)
{
    FakeForge forge;
    forge.add_file("/big", { .body = std::string(5000, 'x') });
    forge.add_file("/moved", { .status = 302, .headers = { { "Location", "/big" } } });
    // The status and body are those of the redirect's destination, not of the 302. A body over the
    // limit is not an error: the first 1000 of 5000 bytes are returned and `truncated` is set, so
    // a caller who needs the whole body must look at that flag.
    auto capped = http_get({ .url = forge.base() + "/moved", .body_limit = 1000 });
    ASSERT_TRUE(capped.ok()) << capped.error();
    EXPECT_EQ(capped->status, 200);
    EXPECT_TRUE(capped->truncated);
    EXPECT_EQ(capped->body, std::string(1000, 'x'));

    // A body of exactly the limit is complete. The flag must mean that bytes were left out, not
    // that the limit was reached.
    auto whole = http_get({ .url = forge.base() + "/big", .body_limit = 5000 });
    ASSERT_TRUE(whole.ok()) << whole.error();
    EXPECT_FALSE(whole->truncated);
    EXPECT_EQ(whole->body.size(), 5000u);

    // 0.0.0.0 reaches the fake on this computer, so a redirect that slipped through would be recorded.
    std::string off_loopback = "http://0.0.0.0:" + std::to_string(forge.port()) + "/big";
    forge.add_file("/away", { .status = 302, .headers = { { "Location", off_loopback } } });
    // The fake already holds the requests made earlier in this test, so the check below counts
    // from here.
    size_t before = forge.requests().size();
    // The request names no policy, yet the loopback rule applies, and it applies to the address in
    // `Location` as well as to the first one. The single extra request is the one for `/away`.
    auto redirected = http_get({ .url = forge.base() + "/away" });
    ASSERT_FALSE(redirected.ok());
    EXPECT_EQ(redirected.error(), "http без шифрования разрешён только для адресов этого компьютера: " + off_loopback);
    EXPECT_EQ(forge.requests().size(), before + 1);
}

TEST(ListReleases, ChoosesNewestStableRelease)
{
    struct Case {
        std::string_view name;
        json releases;
        std::string latest;
    };
    // Drafts are never chosen, whatever their version. A stable release beats a prerelease even
    // when older, so `v1.0` wins over the prerelease `v9`. Among equals in that respect the
    // greatest version wins, and a tie keeps the one listed first: `v1.0` and `1.0.0` compare
    // equal. A release without a tag has the empty version, which counts as zero and loses to
    // `0.0.1`.
    const Case cases[] = {
        { "greatest version wins", json::array({ release("v1.2.0"), release("1.10.0"), release("1.9.9") }), "1.10.0" },
        { "prerelease only when nothing stable",
            json::array({ release("v3.0", true), release("v2.0-rc1", false, true) }), "v2.0-rc1" },
        { "stable beats newer prerelease and draft",
            json::array({ release("v9", false, true), release("v8", true), release("v1.0") }), "v1.0" },
        { "equal versions keep the earlier", json::array({ release("v1.0"), release("1.0.0") }), "v1.0" },
        { "items that are not objects skipped", json::array({ 7, "v9", release("v0.1") }), "v0.1" },
        { "missing tag counts as empty version", json::array({ json { { "name", "x" } }, release("0.0.1") }), "0.0.1" },
    };
    FakeForge forge;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forge.set_releases({ .body = c.releases.dump() });
        auto check = list_releases(forge_source(forge));
        ASSERT_TRUE(check.ok()) << check.error();
        EXPECT_EQ(check->latest, c.latest);
    }
    // An empty list, a list of drafts and a list without a single object all end in the same
    // error, because in each case nothing is left to choose from.
    for (json none : { json::array(), json::array({ release("v1", true) }), json::array({ 1, 2 }) }) {
        forge.set_releases({ .body = none.dump() });
        auto check = list_releases(forge_source(forge));
        ASSERT_FALSE(check.ok());
        EXPECT_EQ(check.error(), "на " + forge_label(forge) + " пока нет релизов");
    }
}

TEST(ListReleases, BuildsCheckFromChosenRelease)
{
    FakeForge forge;
    // Three of the six assets survive. An entry that is not an object, has an empty name or has no
    // address is dropped, since it could not be downloaded. A size that is negative or fractional
    // does not cost the asset its place; it becomes 0.
    json full = {
        { "tag_name", "v0.9.0" },
        { "name", "Осенний выпуск" },
        { "body", "notes" },
        { "published_at", "2024-10-01T10:00:00Z" },
        { "created_at", "2024-09-30T10:00:00Z" },
        { "html_url", "https://code.example.org/o/r/releases/tag/v0.9.0" },
        { "assets",
            json::array({
                { { "name", "trv-daemon.deb" }, { "browser_download_url", "https://h/a.deb" }, { "size", 1234 } },
                "not an object",
                { { "name", "" }, { "browser_download_url", "https://h/empty" } },
                { { "name", "no-url" } },
                { { "name", "neg" }, { "browser_download_url", "https://h/neg" }, { "size", -5 } },
                { { "name", "float" }, { "browser_download_url", "https://h/float" }, { "size", 2.5 } },
            }) },
    };
    forge.set_releases({ .body = json::array({ full }).dump() });
    auto check = list_releases(forge_source(forge));
    ASSERT_TRUE(check.ok()) << check.error();
    // The program's own version is written out here, so raising it means changing this line and
    // the `User-Agent` checks as well.
    EXPECT_EQ(check->current, "0.7.7");
    EXPECT_EQ(check->latest, "v0.9.0");
    EXPECT_TRUE(check->newer);
    EXPECT_EQ(check->name, "Осенний выпуск");
    EXPECT_EQ(check->notes, "notes");
    // `published_at` is preferred; `created_at` is there with another day so that a mix-up would
    // show.
    EXPECT_EQ(check->published, "2024-10-01T10:00:00Z");
    EXPECT_EQ(check->page_url, "https://code.example.org/o/r/releases/tag/v0.9.0");
    EXPECT_EQ(check->assets, (std::vector<ReleaseAsset> { { "trv-daemon.deb", "https://h/a.deb", 1234 },
                                 { "neg", "https://h/neg", 0 }, { "float", "https://h/float", 0 } }));

    auto requests = forge.requests();
    // Ends the test unless one request was made, as `requests[0]` is read below.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/v1/repos/owner/repo/releases?limit=10");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    EXPECT_EQ(requests[0].header("User-Agent"), "torvaline/0.7.7");

    // The fallbacks: a null `published_at` gives way to `created_at`, a blank `html_url` to the
    // releases page built from base and repository, and absent assets to an empty list. An equal
    // version is not newer.
    forge.set_releases({ .body = R"([{"tag_name":"0.7.7","published_at":null,"created_at":"c","html_url":"  "}])" });
    check = list_releases({ forge.base(), "team/tool", ForgeKind::GitHub });
    ASSERT_TRUE(check.ok()) << check.error();
    EXPECT_FALSE(check->newer);
    EXPECT_EQ(check->published, "c");
    EXPECT_EQ(check->page_url, forge.base() + "/team/tool/releases");
    EXPECT_TRUE(check->assets.empty());
    EXPECT_EQ(forge.requests().back().target, "/api/v3/repos/team/tool/releases?per_page=10");
}

TEST(ListReleases, ReportsFailuresWithSourceLabel)
{
    FakeForge forge;
    std::string label = forge_label(forge);
    // The letter takes two bytes in UTF-8, so 300 of them are 600 bytes. Cutting by bytes would
    // give another length than cutting by characters, and could split a letter.
    std::string cyrillic_300;
    for (int i = 0; i < 300; ++i)
        cyrillic_300 += "я";
    std::string cyrillic_199;
    for (int i = 0; i < 199; ++i)
        cyrillic_199 += "я";

    struct Case {
        std::string_view name;
        FakeResponse response;
        std::string error;  // whole text, or a prefix when it ends in "*"
    };
    // A failed HTTP status is reported with the source's label and the reply's text, at most 200
    // characters: a longer one keeps 199 and an ellipsis. A reply that cannot be used as a list is
    // reported under `релизы:` without the label. The 11 MiB body would be a valid empty array, so
    // its length alone makes it fail; 10485760 is 10 × 1024 × 1024.
    const Case cases[] = {
        { "long body cut to 199 characters", { .status = 500, .body = cyrillic_300 },
            label + ": HTTP 500: " + cyrillic_199 + "…" },
        { "200 characters kept whole", { .status = 403, .body = std::string(200, 'e') },
            label + ": HTTP 403: " + std::string(200, 'e') },
        { "not found", { .status = 404, .body = "" }, label + ": HTTP 404: " },
        { "not an array", { .body = R"({"message":"x"})" }, "релизы: ожидался массив JSON, получено: object" },
        { "not JSON", { .body = "<html>" }, "релизы: *" },
        { "nested too deep", { .body = std::string(200, '[') + std::string(200, ']') }, "релизы: вложенность*" },
        { "longer than 10 MiB", { .body = "[" + std::string(11 * 1024 * 1024, ' ') + "]" },
            "релизы: ответ длиннее 10485760 байт" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        forge.set_releases(c.response);
        auto check = list_releases(forge_source(forge));
        ASSERT_FALSE(check.ok());
        // The star is cut off before comparing. It marks texts whose ending is not fixed here,
        // such as the JSON parser's own wording.
        if (c.error.ends_with("*")) {
            EXPECT_TRUE(check.error().starts_with(c.error.substr(0, c.error.size() - 1))) << check.error();
        } else {
            EXPECT_EQ(check.error(), c.error);
        }
    }
}

TEST(ListReleases, TransportFailuresAndRefusedAddresses)
{
    FakeForge forge;
    uint16_t closed_port = trv::test::free_tcp_port();
    // The port was free a moment ago, so the connection is expected to fail. What follows the
    // label is not fixed here, but the size check below demands that some reason is given.
    auto refused = list_releases({ "http://127.0.0.1:" + std::to_string(closed_port), "o/r", ForgeKind::Gitea });
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("127.0.0.1:" + std::to_string(closed_port) + " · o/r: ")) << refused.error();
    EXPECT_GT(refused.error().size(), ("127.0.0.1:" + std::to_string(closed_port) + " · o/r: ").size());

    // 0.0.0.0 would reach the fake on this computer, so a missing check would show up as a request.
    std::string unsafe_base = "http://0.0.0.0:" + std::to_string(forge.port());
    // The source is built by hand, without `parse_repo_url`, so the refusal has to come from the
    // request itself. The error carries the label and the full address that was refused.
    auto plain = list_releases({ unsafe_base, "owner/repo", ForgeKind::Gitea });
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(plain.error(), "0.0.0.0:" + std::to_string(forge.port()) + " · owner/repo: http без шифрования разрешён "
        "только для адресов этого компьютера: " + unsafe_base + "/api/v1/repos/owner/repo/releases?limit=10");
    EXPECT_TRUE(forge.requests().empty());
}

// Gives each test its own home and fake server. `folder` is built from `home`, so it has to stay
// declared after it. The folder is not created here: a test that puts an old file there makes it
// first.
class DownloadToFile : public testing::Test {
protected:
    TempHome home;
    FakeForge forge;
    std::filesystem::path folder = home.root() / "data" / "updates";
    // Starts at a value no download here ends with, so a count that was never stored would show.
    std::atomic<uint64_t> progress { 99 };

    // The size passed is 0, so an expected length in an error, like the 15 in `скачано 5 из 15
    // байт`, comes from the server's reply and not from the asset.
    Result<uint64_t> download(const std::string& url, const std::filesystem::path& target)
    {
        return download_to_file({ "asset", url, 0 }, target, progress);
    }
};

TEST_F(DownloadToFile, ReplacesTargetAndMakesItExecutable)
{
    // 204807 bytes, which is no multiple of a power-of-two buffer and leaves a partial block at
    // the end. As 31 is odd, `i * 31` runs through all 256 byte values, zero and line ends
    // included, so treating the body as text would change the file.
    std::string body(200 * 1024 + 7, '\0');
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>(i * 31);
    auto url = forge.add_file("/files/trv-daemon.AppImage", { .body = body });
    auto moved = forge.add_file("/moved", { .status = 302, .headers = { { "Location", "/files/trv-daemon.AppImage" } } });
    auto target = folder / "trv-daemon.AppImage";
    std::filesystem::create_directories(folder);
    trv::test::write_text(target, "old");

    // Downloads through the redirect, over a target that already exists.
    auto written = download(moved, target);
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, body.size());
    EXPECT_EQ(progress.load(), body.size());
    EXPECT_EQ(trv::test::read_text(target), body);
    EXPECT_EQ(trv::test::file_mode(target), 0755u);
    // The test made this folder without asking for a mode, so the download has to narrow an
    // existing folder as well as create missing ones.
    EXPECT_EQ(trv::test::file_mode(folder), 0700u);
    EXPECT_FALSE(std::filesystem::exists(folder / "trv-daemon.AppImage.part"));
    EXPECT_EQ(forge.requests().back().header("User-Agent"), "torvaline/0.7.7");

    // An empty body is a success of 0 bytes and still leaves a file. Its folder `deeper` does not
    // exist yet and is created on the way.
    forge.add_file("/empty", { .body = "" });
    written = download(forge.base() + "/empty", folder / "deeper" / "viiper");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(*written, 0u);
    EXPECT_EQ(trv::test::read_text(folder / "deeper" / "viiper"), "");
}

TEST_F(DownloadToFile, WritesIntoBinSideFileWhenTargetHasNoExtension)
{
    auto url = forge.add_file("/viiper", { .body = "binary" });
    // A directory in the side file's place cannot be opened for writing. The download therefore
    // fails, and its error reveals which path it tried to write.
    std::filesystem::create_directories(folder / "viiper.bin.part");
    auto written = download(url, folder / "viiper");
    ASSERT_FALSE(written.ok());
    EXPECT_TRUE(written.error().starts_with((folder / "viiper.bin.part").string() + ": ")) << written.error();

    // With the directory gone the same download succeeds, so it was the only obstacle.
    std::filesystem::remove(folder / "viiper.bin.part");
    written = download(url, folder / "viiper");
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(trv::test::read_text(folder / "viiper"), "binary");
    EXPECT_FALSE(std::filesystem::exists(folder / "viiper.bin.part"));
}

TEST_F(DownloadToFile, FailuresLeaveTargetAlone)
{
    // The fake announces 15 bytes and sends 5, like a connection that breaks off midway.
    forge.add_file("/short", { .body = "12345", .content_length = 15 });
    auto target = folder / "trv-daemon.deb";
    std::filesystem::create_directories(folder);
    trv::test::write_text(target, "old");

    struct Case {
        std::string_view name;
        std::string url;
        std::string error;
    };
    uint16_t closed_port = trv::test::free_tcp_port();
    // The old file must survive each of these failures and no side file may remain, whether the
    // transfer broke off, was answered with an error or was never begun.
    const Case cases[] = {
        { "shorter than announced", forge.base() + "/short", "скачано 5 из 15 байт" },
        { "not found", forge.base() + "/missing", "скачивание: HTTP 404" },
        { "nothing listening", "http://127.0.0.1:" + std::to_string(closed_port) + "/x", "скачивание: *" },
        { "plain http off this computer", "http://0.0.0.0:" + std::to_string(forge.port()) + "/short",
            "скачивание: http без шифрования разрешён только для адресов этого компьютера: http://0.0.0.0:"
                + std::to_string(forge.port()) + "/short" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto written = download(c.url, target);
        ASSERT_FALSE(written.ok());
        if (c.error.ends_with("*")) {
            EXPECT_TRUE(written.error().starts_with(c.error.substr(0, c.error.size() - 1))) << written.error();
        } else {
            EXPECT_EQ(written.error(), c.error);
        }
        EXPECT_EQ(trv::test::read_text(target), "old");
        EXPECT_FALSE(std::filesystem::exists(folder / "trv-daemon.deb.part"));
    }
    EXPECT_EQ(forge.requests().size(), 2u);
}
