/*
 * Checks how a store link becomes a list of installable add-ons. parse_catalog turns JSON into
 * entries, complete_catalog fills their gaps and makes their links absolute, and fetch_catalog
 * does the whole job over HTTP, tried here against a FakeFileServer that records the requests. The
 * two link helpers, join_store_url and addon_name_from_url, are tested on their own first.
 * Messages shown to the user are in Russian and are matched as text.
 */
#include "addons/lib/store_catalog.hpp"
#include "fake_file_server.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using test::FakeFileServer;

TEST(StoreLinks, JoinAndNameFollowTheirRules)
{
    struct Join {
        std::string_view base, link, joined;
    };
    // Slashes where base and link meet collapse into one, and "/x" lands under /store, not at the
    // root of the host. A link with its own scheme is trimmed and replaces the base. An empty link
    // still leaves the base with a closing slash.
    const Join joins[] = {
        { "https://s.example/store//", "/x", "https://s.example/store/x" },
        { "https://s.example", "  https://cdn.example/a.trvaddon ", "https://cdn.example/a.trvaddon" },
        { "https://s.example/", "", "https://s.example/" },
        { "https://s.example", "extensions/a.trvaddon", "https://s.example/extensions/a.trvaddon" },
    };
    for (const auto& c : joins) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(join_store_url(c.base, c.link), c.joined);
    }
    struct Name {
        std::string_view link, name;
    };
    // The query or fragment goes first, then the last non-empty path part loses a known extension.
    // Matching is case-sensitive, so PACK.TRVADDON stays whole, and .tar.gz is not a known one.
    // When nothing is left, as with ".zip", the name is "addon".
    const Name names[] = {
        { "https://s.example/pack.trvaddon?dl=1", "pack" },
        { "https://s.example/pack.tar.gz", "pack.tar.gz" },
        { "https://s.example/dir/", "dir" },
        { "https://s.example/PACK.TRVADDON", "PACK.TRVADDON" },
        { "https://s.example/a.css#top", "a" },
        { "https://s.example/.zip", "addon" },
        { "", "addon" },
    };
    for (const auto& c : names) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(addon_name_from_url(c.link), c.name);
    }
}

TEST(StoreCatalog, ReadsTheAcceptedShapes)
{
    // An empty error means the text must parse; entries is compared only then.
    struct Case {
        std::string_view name, text;
        size_t entries;
        std::string_view error;
    };
    // addons takes precedence over extensions: when it is a list the other key is not looked at,
    // and when it is not, a valid extensions does not rescue the catalog. One bad entry refuses
    // the whole catalog.
    const Case cases[] = {
        { "empty list", "[]", 0, "" },
        { "object with addons", R"({"addons": [{"id": "a"}], "extensions": 5})", 1, "" },
        { "object with extensions", R"({"extensions": [{}, ["b", "B"]]})", 2, "" },
        { "addons not a list", R"({"addons": {}, "extensions": []})", 0, "в каталоге нет поля addons" },
        { "neither list nor object", "5", 0, "каталог должен быть объектом или списком" },
        { "not JSON", "<html>", 0, "каталог: " },
        { "null url", R"([{"url": null}])", 0, "элемент каталога: invalid type: null, expected a string" },
        { "entry of eleven texts", R"([["1","2","3","4","5","6","7","8","9","10","11"]])", 0, "элемент каталога: invalid length 11" },
        { "repeated key in an entry", R"([{"id": "a", "id": "b"}])", 0, "duplicate field `id`" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entries = parse_catalog(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(entries.ok()) << entries.error();
            EXPECT_EQ(entries->size(), c.entries);
        } else {
            ASSERT_FALSE(entries.ok());
            EXPECT_NE(entries.error().find(c.error), std::string::npos) << entries.error();
        }
    }
}

TEST(StoreCatalog, CompletesEntriesAgainstTheStoreLink)
{
    // The first entry has nothing to go on, so it gets the name "addon" and a link built from it
    // under /extensions/. The second takes "x" from its file name x.zip, its blank name counting
    // as missing. The third keeps its path, placed below /store.
    auto entries = parse_catalog(R"([{}, {"url": "https://cdn.example/x.zip", "name": " "}, {"id": "w", "url": "/files/w.trvaddon"}])");
    ASSERT_TRUE(entries.ok());
    auto complete = complete_catalog(*entries, "https://s.example/store");
    ASSERT_EQ(complete.size(), 3u);
    EXPECT_EQ(complete[0].id, "addon");
    EXPECT_EQ(complete[0].name, "addon");
    EXPECT_EQ(complete[0].url, "https://s.example/store/extensions/addon.trvaddon");
    EXPECT_EQ(complete[1].id, "x");
    EXPECT_EQ(complete[1].name, "x");
    EXPECT_EQ(complete[1].url, "https://cdn.example/x.zip");
    EXPECT_EQ(complete[2].url, "https://s.example/store/files/w.trvaddon");
}

TEST(FetchCatalog, TriesTheAddressesInOrderAndTakesTheFirstValidCatalog)
{
    FakeFileServer store;
    // Only the second address tried exists, so the search has to go past repo.json.
    store.add_file("/s/index.json", { .body = R"({"addons": [{"id": "a", "url": "a.trvaddon"}]})" });
    auto entries = fetch_catalog("  " + store.base() + "/s//  ");
    ASSERT_TRUE(entries.ok()) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].url, store.base() + "/s/a.trvaddon");
    // Exact equality also proves that no request follows the first valid catalog.
    EXPECT_EQ(store.requested_paths(), (std::vector<std::string> { "/s/repo.json", "/s/index.json" }));
    auto first = store.requests().front();
    EXPECT_EQ(first.header("Accept"), "application/json, text/plain");
    EXPECT_EQ(first.header("User-Agent"), "torvaline/0.7.7");
}

TEST(FetchCatalog, FetchesAJsonLinkOnceAndQuotesTheFirstFailure)
{
    // Neither a body that is not JSON nor a 500 ends the search: four requests are made before it
    // gives up, and the message quotes only the first failure, that of repo.json. The store
    // address appears there without its closing slash.
    FakeFileServer store;
    store.add_file("/repo.json", { .body = "not json" });
    store.add_file("/index.json", { .status = 500 });
    auto failed = fetch_catalog(store.base() + "/");
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().starts_with("не удалось прочитать каталог " + store.base() + " (" + store.base()
        + "/repo.json: каталог: "))
        << failed.error();
    EXPECT_EQ(store.requests().size(), 4u);

    FakeFileServer single;
    // A link ending in .json is taken as the catalog itself, so a 404 is final and no other
    // address is tried.
    auto link = single.add_file("/list.json", { .status = 404 });
    auto missing = fetch_catalog(link);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "не удалось прочитать каталог " + link + " (" + link + ": HTTP 404)");
    EXPECT_EQ(single.requests().size(), 1u);

    // A scheme without a host is refused with the same message as a missing scheme.
    auto refused = fetch_catalog("https://");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "адрес магазина должен начинаться с http:// или https://");
}

}  // namespace
}  // namespace trv
