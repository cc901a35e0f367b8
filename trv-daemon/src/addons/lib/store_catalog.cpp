/*
 * Reads the list of addons a store offers and makes its entries usable. fetch_catalog cleans the
 * store link, derives the candidate addresses and hands them one by one to fetch_one, which
 * downloads, checks and parses the body and then completes the entries. Parsing only copies what
 * the document says; blanks are filled and links made absolute afterwards, in complete_catalog.
 * The first address that succeeds ends the search, and failures travel back as texts.
 */
#include "addons/lib/store_catalog.hpp"

#include "trv/http_client.hpp"
#include "trv/json_fields.hpp"
#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

using Json = nlohmann::json;

constexpr uint64_t k_catalog_body_limit = 10 * 1024 * 1024;
// Tried in this order, so an earlier file wins when a store serves several of them.
constexpr std::array<std::string_view, 4> k_catalog_files = { "repo.json", "index.json", "api/v1/addons.json", "addons.json" };

using EntryText = std::string CatalogEntry::*;
// The order is part of the format: an entry written as a JSON array is matched to these fields by
// position. Moving a row changes how such entries are read.
constexpr std::array<std::pair<std::string_view, EntryText>, 10> k_entry_fields = { {
    { "id", &CatalogEntry::id },
    { "name", &CatalogEntry::name },
    { "tagline", &CatalogEntry::tagline },
    { "description", &CatalogEntry::description },
    { "version", &CatalogEntry::version },
    { "author", &CatalogEntry::author },
    { "scope", &CatalogEntry::scope },
    { "homepage", &CatalogEntry::homepage },
    { "url", &CatalogEntry::url },
    { "sha256", &CatalogEntry::sha256 },
} };

bool is_http_link(std::string_view link) { return link.starts_with("http://") || link.starts_with("https://"); }

bool is_blank(std::string_view text) { return trim(text).empty(); }

std::string_view without_trailing_slashes(std::string_view text)
{
    while (!text.empty() && text.back() == '/')
        text.remove_suffix(1);
    return text;
}

// The entries sit in objects that refuse a repeated key; the document's other objects keep the last.
bool is_catalog_entry(const JsonPath& path)
{
    return path == JsonPath { "[]" } || path == JsonPath { "addons", "[]" } || path == JsonPath { "extensions", "[]" };
}

// Accepts an object or an array. In an object, unknown keys are ignored and absent ones leave the
// field empty. An array may be shorter than the table: ["clock", "Clock"] sets id and name and
// leaves the other fields empty.
Result<CatalogEntry> read_entry(const Json& value)
{
    CatalogEntry entry;
    if (value.is_object()) {
        for (const auto& [key, member] : k_entry_fields) {
            auto found = value.find(key);
            if (found != value.end())
                entry.*member = TRY(json_string_field(*found));
        }
        return entry;
    }
    if (!value.is_array())
        return make_error(json_invalid_type(value, "struct CatalogEntry"));
    // Must come before the loop below, which indexes k_entry_fields by the array's position.
    if (value.size() > k_entry_fields.size())
        return make_error("invalid length " + std::to_string(value.size()) + ", expected struct CatalogEntry with 10 elements");
    for (size_t i = 0; i < value.size(); ++i)
        entry.*k_entry_fields[i].second = TRY(json_string_field(value[i]));
    return entry;
}

// One address: the entries, or what to record for it.
Result<std::vector<CatalogEntry>> fetch_one(const std::string& address, std::string_view store_link)
{
    // One byte more than the limit is requested, so a body of exactly 10485760 bytes still passes
    // the test below while a longer one can be told apart from it.
    auto response = http_get({ .url = address,
        .headers = { "Accept: application/json, text/plain" },
        .body_limit = k_catalog_body_limit + 1 });
    if (!response.ok())
        return make_error(address + ": " + response.error());
    if (response->truncated || response->body.size() > k_catalog_body_limit)
        return make_error("the response body is larger than request limit: " + std::to_string(k_catalog_body_limit));
    if (!is_valid_utf8(response->body))
        return make_error("stream did not contain valid UTF-8");
    // Any status but 200 fails the address, even when the body would parse. Size and encoding are
    // tested earlier, so an oversized error page is reported by its size and not by its status.
    if (response->status != 200)
        return make_error(address + ": HTTP " + std::to_string(response->status));
    auto entries = parse_catalog(response->body);
    if (!entries.ok())
        return make_error(address + ": " + entries.error());
    return complete_catalog(std::move(*entries), store_link);
}

}  // namespace

// All or nothing: one malformed entry fails the whole document. An empty list is valid and gives
// no entries.
Result<std::vector<CatalogEntry>> parse_catalog(std::string_view text)
{
    auto document = parse_json(text,
        { .duplicates = DuplicateKeys::RefuseInRecords, .is_record = is_catalog_entry, .texts = &k_json_document_errors });
    if (!document.ok())
        return make_error("каталог: " + document.error());
    const Json* list = &*document;
    if (document->is_object()) {
        // "extensions" is looked up only when "addons" is absent. An "addons" that is not an array
        // is an error even if a valid "extensions" stands beside it.
        auto found = document->find("addons");
        if (found == document->end())
            found = document->find("extensions");
        if (found == document->end() || !found->is_array())
            return make_error("в каталоге нет поля addons");
        // Points into the document, which therefore has to stay alive until the loop below is
        // done.
        list = &*found;
    } else if (!document->is_array()) {
        return make_error("каталог должен быть объектом или списком");
    }
    std::vector<CatalogEntry> entries;
    for (const auto& item : *list) {
        auto entry = read_entry(item);
        if (!entry.ok())
            return make_error("элемент каталога: " + entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// The steps depend on each other: the id comes from the link as given, the name from the id, and a
// missing link from the id. With only the link "files/clock.zip", id and name become "clock"; with
// only the id "clock", the link becomes "extensions/clock.trvaddon". The link is made absolute
// last.
std::vector<CatalogEntry> complete_catalog(std::vector<CatalogEntry> entries, std::string_view store_link)
{
    std::vector<CatalogEntry> complete;
    for (auto& entry : entries) {
        if (is_blank(entry.id))
            entry.id = addon_name_from_url(entry.url);
        if (is_blank(entry.name))
            entry.name = entry.id;
        if (is_blank(entry.url))
            entry.url = "extensions/" + entry.id + ".trvaddon";
        entry.url = join_store_url(store_link, entry.url);
        // An empty link has already produced the id "addon", but a link of nothing but spaces
        // leaves the id blank, and such an entry is dropped here.
        if (!is_blank(entry.id) && !is_blank(entry.url))
            complete.push_back(std::move(entry));
    }
    return complete;
}

std::vector<std::string> catalog_addresses(std::string_view store_link)
{
    // A link ending in ".json" names the catalog itself, so nothing is appended and it is the only
    // address tried.
    if (store_link.ends_with(".json"))
        return { std::string(store_link) };
    std::vector<std::string> addresses;
    for (auto file : k_catalog_files)
        addresses.push_back(join_store_url(store_link, file));
    return addresses;
}

Result<std::vector<CatalogEntry>> fetch_catalog(std::string_view link)
{
    // Trimming comes first, so spaces around the link neither fail the scheme test nor hide a
    // trailing "/".
    std::string store_link(without_trailing_slashes(trim(link)));
    if (!is_http_link(store_link))
        return make_error("адрес магазина должен начинаться с http:// или https://");
    std::vector<std::string> failures;
    for (const auto& address : catalog_addresses(store_link)) {
        auto entries = fetch_one(address, store_link);
        // An empty catalog counts as success too and stops the search.
        if (entries.ok())
            return entries;
        failures.push_back(entries.error());
    }
    std::string text = "не удалось прочитать каталог " + store_link;
    if (!failures.empty() && !failures.front().empty())
        text += " (" + failures.front() + ")";
    return make_error(text);
}

std::string join_store_url(std::string_view base, std::string_view link)
{
    link = trim(link);
    if (is_http_link(link))
        return std::string(link);
    // Leading slashes go, so "/x.zip" is still placed below the base and not at the root of the
    // host: base "b/" gives "b/x.zip".
    while (!link.empty() && link.front() == '/')
        link.remove_prefix(1);
    return std::string(without_trailing_slashes(base)) + "/" + std::string(link);
}

std::string addon_name_from_url(std::string_view link)
{
    // The query and fragment are cut first, since they may hold slashes of their own:
    // "dl/clock.zip?v=a/b" becomes "dl/clock.zip", then "clock.zip", then "clock".
    link = link.substr(0, link.find_first_of("?#"));
    link = without_trailing_slashes(link);
    auto slash = link.rfind('/');
    if (slash != std::string_view::npos)
        link.remove_prefix(slash + 1);
    for (std::string_view extension : { ".trvaddon", ".zip", ".json", ".css" }) {
        if (link.ends_with(extension)) {
            link.remove_suffix(extension.size());
            // Only one extension is removed, so "x.json.zip" gives "x.json".
            break;
        }
    }
    return link.empty() ? std::string("addon") : std::string(link);
}

}  // namespace trv
