// The store card's rules: the add form's button and link checks, the store list edits, the refresh
// schedule, the grid and the package texts.
#include "addons/page/stores_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(StoreForm, ButtonFollowsTheLinksEnding)
{
    struct Case {
        const char* typed;
        StoreFormAction action;
    };
    // The ending is compared by case, so "A.ZIP" is taken for a store although "a.zip" is a file.
    // Trailing spaces are ignored, and an empty field shows the button for adding a store.
    const Case cases[] = {
        { "https://s.test/a.trvaddon", StoreFormAction::InstallFile },
        { "https://s.test/a.zip  ", StoreFormAction::InstallFile },
        { "https://s.test/catalog.json", StoreFormAction::InstallFile },
        { "https://s.test/night.css", StoreFormAction::InstallFile },
        { "https://s.test/A.ZIP", StoreFormAction::AddStore },
        { "https://s.test/store/", StoreFormAction::AddStore },
        { "", StoreFormAction::AddStore },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(store_form_action(c.typed), c.action);
    }
    EXPECT_STREQ(store_form_caption(Language::Russian, StoreFormAction::InstallFile), "установить файл");
    EXPECT_STREQ(store_form_caption(Language::English, StoreFormAction::AddStore), "add store");
}

TEST(StoreForm, LinksNeedHttpsOrLoopbackHttp)
{
    const std::string scheme = "нужна ссылка http:// или https://";
    struct Case {
        const char* link;
        // Empty when the link is accepted. Otherwise only the start of the message is compared, so
        // the rest of a longer refusal can change freely.
        std::optional<std::string> refusal_start;
    };
    const Case cases[] = {
        { "https://store.test/s", std::nullopt },
        { "http://127.0.0.1:8080/s", std::nullopt },
        { "http://localhost/s", std::nullopt },
        { "store.test/s", scheme },
        { "ftp://store.test/s", scheme },
        { "HTTPS://store.test/s", scheme },
        { "http://store.test/s", "http без шифрования разрешён только" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        auto refusal = store_link_refusal(c.link, Language::Russian);
        // Stops the test when one side is empty and the other is not, so neither optional is read
        // while empty below.
        ASSERT_EQ(refusal.has_value(), c.refusal_start.has_value()) << refusal.value_or("");
        if (refusal) {
            EXPECT_TRUE(refusal->starts_with(*c.refusal_start)) << *refusal;
        }
    }
    EXPECT_EQ(store_link_refusal("x", Language::English), "a http:// or https:// link is required");
}

TEST(StoreList, AlreadyAddedComparesTheTypedLinkAsIs)
{
    std::vector<std::string> repos { "https://a.test/s", "https://b.test/s//" };
    EXPECT_TRUE(store_already_added(repos, " https://a.test/s "));
    EXPECT_TRUE(store_already_added(repos, "https://b.test/s"));
    EXPECT_FALSE(store_already_added(repos, "https://a.test/s/")) << "added silently as the same link instead";
    EXPECT_EQ(normalize_store_link(" https://a.test/s// "), "https://a.test/s");
}

TEST(StoreList, RemovingAStoreDropsTheEntriesUnderItsLink)
{
    // "a" and "b" share host and port and differ in the path, so comparing hosts alone would
    // wrongly drop both.
    std::vector<CatalogEntry> catalog { { .id = "a", .url = "http://127.0.0.1:1/one/extensions/a.trvaddon" },
        { .id = "b", .url = "http://127.0.0.1:1/two/extensions/b.trvaddon" },
        { .id = "c", .url = "https://cdn.test/c.trvaddon" } };
    drop_store_entries(catalog, "http://127.0.0.1:1/one");
    ASSERT_EQ(catalog.size(), 2u);
    // The remaining entries keep their order.
    EXPECT_EQ(catalog[0].id, "b");
    EXPECT_EQ(catalog[1].id, "c");
    CatalogEntry file = link_entry("https://s.test/a.trvaddon");
    EXPECT_EQ(file.url, "https://s.test/a.trvaddon");
    EXPECT_TRUE(file.id.empty() && file.sha256.empty()) << "no checksum test for a typed link";
}

TEST(StoreList, RefreshRunsFirstThenAfterTenMinutes)
{
    using namespace std::chrono_literals;
    // Taken once and passed in, so the ages in the table are exact and the test never waits.
    auto now = std::chrono::steady_clock::now();
    struct Case {
        const char* name;
        bool stores;
        std::optional<std::chrono::steady_clock::time_point> refreshed;
        bool due;
    };
    // The age has to exceed 600 s, so exactly 600 is not yet due. A time an hour ahead gives a
    // negative age and is not due either. Without a store nothing is due, even if no refresh ever
    // ran.
    const Case cases[] = {
        { "no store", false, std::nullopt, false },
        { "never refreshed", true, std::nullopt, true },
        { "exactly 600 s", true, now - 600s, false },
        { "601 s", true, now - 601s, true },
        { "a time ahead", true, now + 3600s, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store_refresh_due(c.stores, c.refreshed, now), c.due);
    }
}

TEST(StoreCatalog, GridAndPackageTexts)
{
    // The third column appears at a width of exactly 820.
    EXPECT_EQ(catalog_columns(819.9f), 2);
    EXPECT_EQ(catalog_columns(820), 3);
    // Three cells of 268 take 804, which leaves 16 of the 820 outside the cells. In the next line
    // even half of 300 is just 150, so the minimum of 170 applies.
    EXPECT_FLOAT_EQ(catalog_cell_width(820, 3), 268);
    EXPECT_FLOAT_EQ(catalog_cell_width(300, 2), 170) << "never below 170";

    EXPECT_EQ(package_details({ .version = " 2.0", .author = "" }), "2.0");
    // The tagline is preferred, and an empty one gives way to the description.
    EXPECT_EQ(package_blurb({ .tagline = "", .description = "long text" }), "long text");
    EXPECT_EQ(package_blurb({ .tagline = "short", .description = "long text" }), "short");
    // The letter takes two bytes in UTF-8, so 111 letters are 222 bytes. A limit counted in bytes
    // would cut at another place, possibly inside a letter.
    std::string cyrillic;
    for (int i = 0; i < 111; ++i)
        cyrillic += "ж";
    std::string cut = package_blurb({ .tagline = cyrillic });
    // 109 letters, or 218 bytes, plus the ellipsis make 110 characters: the ellipsis counts
    // towards the limit.
    EXPECT_EQ(cut, cyrillic.substr(0, 109 * 2) + "…");
    EXPECT_EQ(ellipsize(cyrillic.substr(0, 110 * 2), 110), cyrillic.substr(0, 220)) << "110 characters stay whole";
}

}  // namespace
}  // namespace trv
