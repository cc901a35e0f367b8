// The store card's rules without drawing: what the add form's button does with the typed link, which
// links may be used (https, or plain http to this computer only, as the HTTP client allows), the store
// list edits, when the catalog is refreshed, the catalog grid and the texts of a package card.
// Pure functions over values; any thread.
#pragma once

#include "trv/text.hpp"

#include "addons/lib/store_catalog.hpp"
#include "trv/i18n.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

enum class StoreFormAction { AddStore, InstallFile };

// "install file" when the trimmed text ends with ".trvaddon", ".zip", ".json" or ".css" (exact case).
StoreFormAction store_form_action(std::string_view typed);
const char* store_form_caption(Language lang, StoreFormAction action);

// The failure toast for a trimmed link that cannot be used, or none.
std::optional<std::string> store_link_refusal(std::string_view link, Language lang);

// Surrounding blanks and trailing "/" removed: the form in which links are stored.
std::string normalize_store_link(std::string_view link);
// Whether a stored link, trailing "/" removed, equals the trimmed typed link (only then "already added").
bool store_already_added(const std::vector<std::string>& repos, std::string_view typed);
// Drops the catalog entries whose link starts with the removed store's link.
void drop_store_entries(std::vector<CatalogEntry>& catalog, std::string_view store_link);

// A catalog entry that only names a link: "install file" installs it without a checksum.
CatalogEntry link_entry(std::string_view link);

// With stores configured: no refresh yet, or the last one over 600 s ago (a time ahead counts as now).
bool store_refresh_due(bool has_stores, std::optional<std::chrono::steady_clock::time_point> refreshed_at,
    std::chrono::steady_clock::time_point now);

// 3 columns from 820 points of width, else 2; cells share the width less 8-point gaps, 170 at least.
int catalog_columns(float width);
float catalog_cell_width(float width, int columns);

// version and author, each trimmed, the non-empty ones joined by " · ".
std::string package_details(const CatalogEntry& entry);
// The tagline, or the description without one, cut to 110 characters.
std::string package_blurb(const CatalogEntry& entry);

}  // namespace trv
