/*
 * Answers each question of the store form and the catalog from its arguments alone, so nothing is
 * remembered between calls. Typed text is trimmed, then its ending decides between installing a
 * file and adding a store. A link to be added goes through the refusal check and is stored in the
 * normalized form, which the duplicate test relies on when it compares.
 */
#include "addons/page/stores_model.hpp"

#include "addons/page/addons_model.hpp"
#include "trv/http_client.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr auto k_refresh_interval = std::chrono::seconds(600);
constexpr size_t k_blurb_chars = 110;

std::string_view without_trailing_slashes(std::string_view text)
{
    // Every trailing slash goes, so "shop//" becomes "shop" and text of slashes alone becomes
    // empty. The result is a view into the caller's text and must not outlive it.
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

}  // namespace

StoreFormAction store_form_action(std::string_view typed)
{
    std::string_view text = trim(typed);
    // Only the very end counts: "theme.css" installs a file, while "theme.css?v=2" is taken as a
    // store.
    for (std::string_view ending : { ".trvaddon", ".zip", ".json", ".css" }) {
        if (text.ends_with(ending))
            return StoreFormAction::InstallFile;
    }
    return StoreFormAction::AddStore;
}

const char* store_form_caption(Language lang, StoreFormAction action)
{
    return action == StoreFormAction::InstallFile ? tr(lang, "установить файл", "install file")
                                                  : tr(lang, "добавить магазин", "add store");
}

std::optional<std::string> store_link_refusal(std::string_view link, Language lang)
{
    // The scheme is matched in exact case and tested first, so other text gets the translated
    // message rather than the client's.
    if (!link.starts_with("http://") && !link.starts_with("https://"))
        return std::string(tr(lang, "нужна ссылка http:// или https://", "a http:// or https:// link is required"));
    // The client would refuse it at every fetch; saying so now keeps a useless store out of the list.
    auto allowed = check_request_url(link, PlainHttp::LoopbackOnly);
    if (!allowed.ok())
        return allowed.error();
    return std::nullopt;
}

std::string normalize_store_link(std::string_view link)
{
    // Blanks go first, since a blank after the last slash would hide that slash from the
    // stripping.
    return std::string(without_trailing_slashes(trim(link)));
}

bool store_already_added(const std::vector<std::string>& repos, std::string_view typed)
{
    std::string_view link = trim(typed);
    return std::any_of(repos.begin(), repos.end(), [link](const std::string& stored) { return without_trailing_slashes(stored) == link; });
}

void drop_store_entries(std::vector<CatalogEntry>& catalog, std::string_view store_link)
{
    // This is a plain prefix match, so an empty link would match and drop every entry.
    std::erase_if(catalog, [store_link](const CatalogEntry& entry) { return entry.url.starts_with(store_link); });
}

CatalogEntry link_entry(std::string_view link)
{
    CatalogEntry entry;
    entry.url = std::string(link);
    return entry;
}

bool store_refresh_due(bool has_stores, std::optional<std::chrono::steady_clock::time_point> refreshed_at,
    std::chrono::steady_clock::time_point now)
{
    if (!has_stores)
        return false;
    if (!refreshed_at)
        return true;
    // Exactly 600 s is not yet due. The first comparison keeps a refresh time ahead of now from
    // counting as old.
    return now > *refreshed_at && now - *refreshed_at > k_refresh_interval;
}

int catalog_columns(float width)
{
    return width >= 820 ? 3 : 2;
}

float catalog_cell_width(float width, int columns)
{
    // At 820 points with 3 columns a cell is (820 - 16) / 3 = 268 wide. At 300 with 2 columns the
    // share is 146, so the minimum of 170 wins and the row needs 348, more than the given width.
    return std::max(170.0f, (width - 8.0f * static_cast<float>(columns - 1)) / static_cast<float>(columns));
}

std::string package_details(const CatalogEntry& entry)
{
    return join_trimmed({ entry.version, entry.author });
}

std::string package_blurb(const CatalogEntry& entry)
{
    return ellipsize(entry.tagline.empty() ? entry.description : entry.tagline, k_blurb_chars);
}

}  // namespace trv
