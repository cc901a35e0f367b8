/*
 * Checks how a cover address becomes image bytes, by direct calls to cover_art_bytes and through
 * the /api/v1/media/art route. The CoverArt fixture hands that function a callback that reports
 * player_url as the player's current cover, so a test sets player_url first and then fetches an
 * address. Data addresses are decoded without asking the player; a file or web address has to
 * match what the player reports, unless its bytes are already cached. The cache belongs to the
 * MediaPart, so within one test the order of fetches matters and cases use addresses of their own.
 * Fake servers count requests and connections, which shows whether a refusal came before or after
 * going to the network.
 */
#include "../desktop_tools.hpp"
#include "fake_forge.hpp"
#include "fake_web_host.hpp"
#include "test_support.hpp"

#include "media/cover_art.hpp"
#include "media/media.hpp"
#include "trv/ids.hpp"

#include <cctype>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

using namespace trv;

namespace {

// The PNG signature followed by plain text, 13 bytes in all. No decoder would accept it, so
// serving it shows that the check goes by the leading bytes and does not decode the picture.
const std::string k_png = std::string("\x89PNG\r\n\x1a\n", 8) + "cover";
// Russian is what cover_art_bytes answers when it is called without a language, so tests that
// expect English pass Language::English themselves.
constexpr const char* k_not_from_player = "обложка: адрес не от текущего плеера";
constexpr const char* k_not_a_web_picture = "обложка: ответ сервера не картинка JPEG, PNG или WebP";

// Percent-encodes everything but ASCII letters, digits, '-', '.' and '_', so "a b" becomes
// "a%20b". Base64 needs this: a raw '+', '/' or '=' in a query value could be read as something
// other than itself.
std::string query_escape(std::string_view text)
{
    std::string out;
    for (char ch : text) {
        // The cast is needed because std::isalnum has undefined behaviour for negative values,
        // which bytes above 0x7F become where char is signed.
        if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || ch == '_')
            out += ch;
        else
            out += "%" + hex_encode(std::string(1, ch));
    }
    return out;
}

// Covers the player may point at, files and web replies alike: only JPEG, PNG and WebP are sent on.
struct PictureCase {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    std::string bytes;
    // Whether these bytes are to be passed on; when false, the caller expects the refusal text for
    // its kind of source.
    bool served;
};

// One table for file and web covers, so both sources are held to the same rule. A new picture
// format belongs here once and is then tested for both.
std::vector<PictureCase> picture_cases()
{
    // The strings with explicit lengths hold zero bytes or raw signature bytes; without the 16,
    // the WebP text would end at its first zero, after five bytes. WAVE shares the RIFF start with
    // WebP, so the check has to look at the kind in bytes 8 to 11 as well.
    return {
        { "PNG", k_png, true },
        { "JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF", true },
        { "WebP", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), true },
        { "GIF", "GIF89a", false },
        { "RIFF of another kind", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), false },
        { "text", "root:x:0:0:root:/root:/bin/sh\n", false },
        { "HTML page", "<!doctype html><title>router</title>", false },
        { "empty", "", false },
    };
}

// A fresh home and a fresh MediaPart for each test, so no cached cover passes from one test to the
// next.
struct CoverArt : testing::Test {
    trv::test::TempHome home;
    // Holds the cover cache that the tests observe across several fetches.
    MediaPart media;
    std::string player_url;  // what the player reports as its cover
    // Counts calls of the player callback, to prove that some addresses are settled without it.
    int player_asked = 0;

    // The callback reads player_url at the moment it is called, so a change made between two
    // fetches counts for the second one.
    Result<std::string> fetch(std::string_view address)
    {
        return cover_art_bytes(media, address, [this] {
            ++player_asked;
            return player_url;
        });
    }
    // A success comes back as "(ok)", so a cover served by mistake shows up as a plain text
    // mismatch, and error() is not read from a good result.
    std::string error_of(std::string_view address)
    {
        auto result = fetch(address);
        return result.ok() ? std::string("(ok)") : result.error();
    }
};

}  // namespace

// Covers the forms that are decided by the address text alone, with player_url left empty.
TEST_F(CoverArt, InlineAndUnknownAddresses)
{
    struct Case {
        const char* name;
        std::string address;
        // Set when the fetch must succeed; nullopt means that it must fail with the text in error.
        std::optional<std::string> bytes;
        std::string error = {};
    };
    // In the first case "QUFB" would decode to "AAA"; expecting k_png alone shows that decoding
    // ends at the first '='. Without ";base64" the payload is not unescaped either, so "a%20b"
    // keeps its percent sign. Schemes are compared with case, which makes "FILE:" an unknown one.
    const Case cases[] = {
        { "base64 with line breaks, ends at =", "data:image/png;base64," + base64_encode(k_png) + "\n=QUFB", k_png },
        { "plain payload taken as written", "data:text/plain,a%20b", "a%20b" },
        { "no comma", "data:image/png;base64", std::nullopt, "обложка: плохой data url" },
        { "other scheme", "ftp://host/cover.png", std::nullopt, "неизвестный формат обложки" },
        { "upper-case scheme", "FILE:///etc/passwd", std::nullopt, "неизвестный формат обложки" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = fetch(c.address);
        if (c.bytes) {
            ASSERT_TRUE(result.ok()) << result.error();
            EXPECT_EQ(*result, *c.bytes);
        } else {
            EXPECT_EQ(result.ok() ? "(ok)" : result.error(), c.error);
        }
    }
    EXPECT_EQ(player_asked, 0);  // no address of these forms needs the player
}

TEST_F(CoverArt, PlayerCoverFromFilesIsReadOnceThenCached)
{
    // The space in the folder name is written as %20 in the address, so the read succeeds only if
    // a file address is percent-decoded.
    auto cover = home.root() / "my music" / "cover.png";
    trv::test::write_text(cover, k_png);
    player_url = "file://" + (home.root() / "my%20music" / "cover.png").string();

    // An empty address asks for whatever cover the player reports now.
    auto first = fetch("");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(*first, k_png);
    // With the file gone, the bytes can come only from the cache.
    std::filesystem::remove(cover);
    player_url = "";  // the player moved on; the cached address is still served
    EXPECT_EQ(*fetch("file://" + (home.root() / "my%20music" / "cover.png").string()), k_png);
    // The cache is looked up by address, so it does not help here: an empty request with no cover
    // reported has no address to look up.
    EXPECT_EQ(error_of(""), "у трека нет обложки");

    auto plain = home.root() / "plain%2x.png";
    // The extra "2" makes these bytes differ from the cached cover, so serving the old one would
    // be noticed.
    trv::test::write_text(plain, k_png + "2");
    player_url = plain.string();
    EXPECT_EQ(*fetch(plain.string()), k_png + "2");
    player_url = "file://" + plain.string();  // "%2x" is no escape and stays literally
    EXPECT_EQ(*fetch(player_url), k_png + "2");
}

// Each refused address exists or could be read, so the refusal has to come from comparing it with
// the player's address.
TEST_F(CoverArt, FileAndWebAddressesMustBeThePlayersOwn)
{
    trv::test::FakeForge server;
    std::string secret_url = server.add_file("/secret", { .body = "lan secret" });
    // This file is not created: the player's own cover is not what gets read when another address
    // is asked for.
    player_url = "file://" + (home.root() / "cover.png").string();
    for (std::string address : { std::string("/etc/passwd"), std::string("file:///dev/zero"), secret_url,
             "file://" + (home.config() / "daemon.toml").string() }) {
        SCOPED_TRACE(address);
        EXPECT_EQ(error_of(address), k_not_from_player);
    }
    // An empty request list shows that the web address was refused before a connection was used,
    // not after its body arrived.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(CoverArt, ReadsAreBoundedEvenForThePlayersAddress)
{
    struct Case {
        const char* name;
        std::string path;
        std::string error;
    };
    auto exact = home.root() / "exact.png";
    auto large = home.root() / "large.png";
    trv::test::write_text(exact, k_png);
    // Growing the file fills it with zeros, so it keeps its PNG signature and has exactly the
    // largest accepted size.
    std::filesystem::resize_file(exact, k_max_cover_bytes);
    trv::test::write_text(large, "");
    // Filled with zeros and without a signature: the expected error is about size, so size is
    // checked before content.
    std::filesystem::resize_file(large, 7 * 1024 * 1024);
    // /dev/zero has no end and reports no useful size, so it must be turned away for not being a
    // regular file, before a read starts.
    const Case cases[] = {
        { "device", "/dev/zero", "обложка: не обычный файл" },
        { "missing", (home.root() / "none.png").string(), "обложка: No such file or directory (os error 2)" },
        { "7 MiB", large.string(), "обложка слишком большая" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player_url = "file://" + c.path;
        EXPECT_EQ(error_of(player_url), c.error);
    }
    player_url = exact.string();
    auto accepted = fetch(player_url);
    ASSERT_TRUE(accepted.ok()) << accepted.error();
    // The limit is inclusive: a cover of exactly k_max_cover_bytes comes back whole.
    EXPECT_EQ(accepted->size(), k_max_cover_bytes);
}

// The player names any path it likes (a web page's cover address, a file's tags): only a picture is sent.
TEST_F(CoverArt, PlayerFilesAreServedOnlyWhenTheyArePictures)
{
    int index = 0;
    for (const auto& c : picture_cases()) {
        SCOPED_TRACE(c.name);
        // The running number gives each case its own path, so a cover cached by one case cannot
        // answer for the next. The space in the name also shows that an unescaped one is accepted
        // in both address forms.
        auto file = home.root() / ("cover " + std::to_string(++index));
        trv::test::write_text(file, c.bytes);
        // A bare path and a file address take the same content check.
        for (std::string address : { file.string(), "file://" + file.string() }) {
            player_url = address;
            auto result = fetch(address);
            EXPECT_EQ(result.ok(), c.served) << address;
            if (c.served)
                EXPECT_EQ(result.ok() ? *result : result.error(), c.bytes);
            else
                EXPECT_EQ(result.ok() ? *result : result.error(), "обложка: файл не картинка JPEG, PNG или WebP");
        }
    }
}

TEST_F(CoverArt, RefusalOfAFileThatIsNoPictureInEnglish)
{
    auto file = home.root() / "notes.txt";
    trv::test::write_text(file, "notes");
    player_url = file.string();
    // Calls the function directly because fetch leaves the language at its default.
    auto result = cover_art_bytes(media, player_url, [this] { return player_url; }, Language::English);
    EXPECT_EQ(result.ok() ? "(ok)" : result.error(), "cover: the file is not a JPEG, PNG or WebP picture");
}

TEST_F(CoverArt, WebCoversOfThePlayer)
{
    trv::test::FakeForge server;
    std::string cover = server.add_file("/cover.png", { .body = k_png });
    std::string missing = server.add_file("/missing.png", { .status = 404, .body = "no" });
    // Points at a cover that would be served, so following the redirect would turn the expected
    // error into a success.
    std::string moved = server.add_file("/moved.png", { .status = 302, .headers = { { "Location", cover } } });

    player_url = cover;
    EXPECT_EQ(*fetch(cover), k_png);
    // The empty address resolves to the same cover, which is cached by now, so the request count
    // below stays at one.
    EXPECT_EQ(*fetch(""), k_png);
    EXPECT_EQ(server.requests().size(), 1u);

    player_url = missing;
    EXPECT_EQ(error_of(missing), "обложка: HTTP 404");
    player_url = moved;
    EXPECT_EQ(error_of(moved), "обложка: HTTP 302");  // redirects are not followed
    // One request each for the cover, the missing one and the moved one; following the redirect
    // would have made a fourth.
    EXPECT_EQ(server.requests().size(), 3u);

    // Failures kept the first cover in the cache.
    player_url = "";
    // The player reports nothing, so the address can be served only from the cache, and the count
    // below confirms that no request was made.
    EXPECT_EQ(*fetch(cover), k_png);
    EXPECT_EQ(server.requests().size(), 3u);
}

// A web page can set a browser player's cover address, to a service on this computer among others: only
// a picture is passed on to the deck.
TEST_F(CoverArt, WebCoversAreServedOnlyWhenTheyArePictures)
{
    trv::test::FakeForge server;
    int index = 0;
    for (const auto& c : picture_cases()) {
        SCOPED_TRACE(c.name);
        // A path of its own for each case keeps the cache from answering in place of the server.
        player_url = server.add_file("/cover" + std::to_string(++index), { .body = c.bytes });
        auto result = fetch(player_url);
        EXPECT_EQ(result.ok() ? *result : result.error(), c.served ? c.bytes : k_not_a_web_picture);
    }
    player_url = server.add_file("/page", { .body = "lan secret" });
    auto english = cover_art_bytes(media, player_url, [this] { return player_url; }, Language::English);
    EXPECT_EQ(english.ok() ? "(ok)" : english.error(), "cover: the server's reply is not a JPEG, PNG or WebP picture");
}

// The limit holds while the body arrives: an endless reply is cut off there, or after its first bytes
// when they are no picture, instead of being collected first.
TEST_F(CoverArt, WebCoversStopAtTheLimitWhileDownloading)
{
    // The signature text counts towards the size: 13 bytes of k_png plus the limit minus 13 bytes
    // of filler give exactly the limit.
    std::string largest = k_png + std::string(k_max_cover_bytes - k_png.size(), 'p');
    struct Case {
        const char* name;
        trv::test::FakeWebReply reply;
        std::string expected;  // the bytes, or the refusal
    };
    // The two endless replies separate the two stops: one starts as a picture and runs into the
    // size limit, the other is refused for its first bytes, so it gets the content error and not
    // the size error.
    const Case cases[] = {
        { "picture of exactly the limit", { .body = largest }, largest },
        { "picture one byte over", { .body = largest + "p" }, "обложка слишком большая" },
        { "picture without end", { .body = k_png, .endless = true }, "обложка слишком большая" },
        { "page without end", { .body = "<html>", .endless = true }, k_not_a_web_picture },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        trv::test::FakeWebHost host(c.reply);
        player_url = host.url("/cover");
        auto result = fetch(player_url);
        // Compared inside EXPECT_TRUE so that a failure prints a byte count and not megabytes of
        // picture.
        EXPECT_TRUE((result.ok() ? *result : result.error()) == c.expected)
            << (result.ok() ? std::to_string(result->size()) + " bytes" : result.error());
    }
}

TEST(CoverArtDownloads, NoMoreStartThanTheLimitAllows)
{
    trv::test::TempHome home;
    // The host keeps its replies back until release(), which holds the accepted downloads open
    // together for as long as the test needs.
    trv::test::FakeWebHost host({ .body = k_png, .held = true });
    MediaPart media;
    const std::string url = host.url("/cover.png");
    constexpr size_t k_asked = k_max_web_cover_downloads + 4;
    // Sized before the threads start and written by each thread at its own index, so no lock is
    // needed. An element without a value means that its request stored no answer.
    std::vector<std::optional<Result<std::string>>> results(k_asked);
    std::atomic<size_t> answered { 0 };
    std::vector<std::thread> requests;
    for (size_t i = 0; i < k_asked; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run.
        requests.emplace_back([&, i] {
            results[i] = cover_art_bytes(media, url, [&url] { return url; });
            // Counted after the result is stored, so the count covers finished calls only.
            ++answered;
        });
    }
    // The downloads beyond the limit are answered at once, while the others still wait for the host.
    bool refused_while_held = trv::test::wait_until(
        [&] { return host.held() == k_max_web_cover_downloads && answered == k_asked - k_max_web_cover_downloads; },
        std::chrono::seconds(6));
    // Taken before the release: a refused request that had connected first would show here as an
    // extra connection.
    size_t connections_while_held = host.connections();
    // Must come before the joins, since the held downloads cannot finish without it. Both happen
    // before the first ASSERT, because leaving the test with threads still joinable would end the
    // whole program.
    host.release();
    for (auto& request : requests)
        request.join();
    EXPECT_TRUE(refused_while_held) << host.held() << " held, " << answered << " answered";
    EXPECT_EQ(connections_while_held, k_max_web_cover_downloads);

    size_t served = 0, refused = 0;
    for (const auto& result : results) {
        ASSERT_TRUE(result.has_value());
        // The first star opens the optional and the second the Result. A result that is neither
        // the cover nor this refusal is counted nowhere, so the totals below would not add up.
        if (result->ok() && **result == k_png)
            ++served;
        else if (!result->ok() && result->error() == "обложка: слишком много загрузок сразу, попробуйте позже")
            ++refused;
    }
    EXPECT_EQ(served, k_max_web_cover_downloads);
    EXPECT_EQ(refused, k_asked - k_max_web_cover_downloads);

    // Finished downloads give their places back.
    const std::string next = host.url("/next.png");
    // An address not used before, so the cache cannot answer and a new download has to find a free
    // place.
    auto later = cover_art_bytes(media, next, [&next] { return next; });
    EXPECT_EQ(later.ok() ? *later : later.error(), k_png);
    EXPECT_EQ(host.connections(), k_max_web_cover_downloads + 1);
}

TEST(CoverArtRoute, AnswersImageBytesWithTheirType)
{
    trv::test::TempHome home;
    trv::test::ApiState api;
    // Escaped because base64 may hold '+', '/' and '=', which the query must carry unchanged.
    auto png = api.get("/api/v1/media/art?url=" + query_escape("data:image/png;base64," + base64_encode(k_png)));
    EXPECT_EQ(png.status, 200u);
    EXPECT_EQ(png.header("Content-Type"), "image/png");
    EXPECT_EQ(png.body, k_png);
    // Inline data is not limited to pictures, so text is served too, but under a neutral type and
    // not as an image.
    auto other = api.get("/api/v1/media/art?url=data:,hello");
    EXPECT_EQ(other.header("Content-Type"), "application/octet-stream");
    // No player was started here, so no file address can be the player's own; the route reports
    // the refusal as 404.
    auto refused = api.get("/api/v1/media/art?url=/etc/passwd");
    EXPECT_EQ(refused.status, 404u);
    EXPECT_EQ(nlohmann::json::parse(refused.body)["error"], k_not_from_player);
}

// The deck's own path: read art_url from the media status, then ask for the art at that address, with
// the player reporting each kind of cover address.
TEST(CoverArtRoute, ServesTheCoverThePlayerReports)
{
    trv::test::TempHome home;
    trv::test::PlayersOnBus players(home);
    trv::test::FakeTools tools(home);
    trv::test::FakeForge server;
    trv::test::ApiState api;
    const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "inline";
    const std::string file_png = k_png + " beside";
    const std::string web_png = k_png + " web";
    auto file = home.root() / "album" / "cover.png";
    trv::test::write_text(file, file_png);
    const std::string file_url = "file://" + file.string();
    const std::string web_url = server.add_file("/cover.png", { .body = web_png });
    // A proper PNG by its signature, so a refusal can only be due to its address.
    const std::string secret_url = server.add_file("/secret.png", { .body = k_png + " secret" });

    // Rows with an empty "asked" follow the deck's normal path; the others ask for an address that
    // differs from the reported one.
    struct Case {
        const char* name;
        std::string player_art;  // what the player reports
        std::string asked;       // the address in the request; empty: the reported one
        unsigned status;
        std::string type;
        std::string body;  // image bytes, or the error text of a 404
    };
    const Case cases[] = {
        { "data address", "data:image/jpeg;base64," + base64_encode(jpeg), "", 200, "image/jpeg", jpeg },
        { "file beside the track", file_url, "", 200, "image/png", file_png },
        { "loopback web cover", web_url, "", 200, "image/png", web_png },
        { "another host's file", file_url, secret_url, 404, "", k_not_from_player },
        { "another local file", web_url, "file://" + (home.config() / "daemon.toml").string(), 404, "", k_not_from_player },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new player per case, since the reported cover is fixed when the player starts.
        players.start("vlc", nlohmann::json { { "PlaybackStatus", "Playing" },
                                 { "Metadata", { { "xesam:title", "Song" }, { "mpris:artUrl", c.player_art } } } }
                                 .dump());
        auto status = nlohmann::json::parse(api.get("/api/v1/media").body);
        // Stops the test early if the status does not show this case's cover yet; the art request
        // below would then be judged against another address.
        ASSERT_EQ(status.at("art_url"), c.player_art);
        auto reply = api.get("/api/v1/media/art?url=" + query_escape(c.asked.empty() ? c.player_art : c.asked));
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(reply.header("Content-Type"), c.type);
            EXPECT_EQ(reply.body, c.body);
        } else {
            EXPECT_EQ(nlohmann::json::parse(reply.body).at("error"), c.body);
        }
        players.stop_newest();
        // Waits until the player has left the list, so the next case does not start beside the old
        // one and its cover.
        ASSERT_TRUE(trv::test::wait_until([&] { return nlohmann::json::parse(api.get("/api/v1/media").body).at("players").empty(); },
            std::chrono::seconds(5)));
    }
    // Only the player's own web cover was fetched; the refused address was never asked for.
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/cover.png");
}
