// Addon store catalogs: the CatalogEntry record, the accepted catalog shapes, completing entries with
// ids, names and absolute links, the two link helpers, and fetch_catalog, which tries a store's catalog
// addresses one after another over the HTTP client. Stateless; any thread, several fetches at once.
#pragma once

#include "trv/result.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct CatalogEntry {
    std::string id;
    std::string name;
    std::string tagline;
    std::string description;
    std::string version;
    std::string author;
    std::string scope;
    std::string homepage;
    std::string url;     // after completion always an absolute link
    std::string sha256;  // expected digest of the archive as hex; blank: no check
};

// The entries of one catalog document as read, before completion. Errors: "каталог: " + the JSON error,
// "каталог должен быть объектом или списком", "в каталоге нет поля addons", "элемент каталога: " + the error.
Result<std::vector<CatalogEntry>> parse_catalog(std::string_view text);

// Fills blank ids, names and links and makes every link absolute against the store link; drops entries
// whose id or link is still blank.
std::vector<CatalogEntry> complete_catalog(std::vector<CatalogEntry> entries, std::string_view store_link);

// The addresses tried for a store link (already trimmed, without trailing "/").
std::vector<std::string> catalog_addresses(std::string_view store_link);

// The entries of the first address that yields a valid catalog, or "не удалось прочитать каталог " + link
// with the first address's failure in parentheses.
Result<std::vector<CatalogEntry>> fetch_catalog(std::string_view store_link);

// An absolute http(s) link unchanged; otherwise the base without trailing "/", one "/", and the link
// without leading "/".
std::string join_store_url(std::string_view base, std::string_view link);

// The last part of a link without query, fragment, trailing "/" and one known extension; "addon" when empty.
std::string addon_name_from_url(std::string_view link);

}  // namespace trv
