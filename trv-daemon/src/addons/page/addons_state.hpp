// AddonsPageState: what the addons page keeps between frames: the import path, the store card (the link
// being typed, the merged catalog, its errors and refresh), the listed manifests and the text setting
// being typed. UI thread only.
#pragma once

#include "addons/lib/store_catalog.hpp"
#include "addons/manifest_cache.hpp"
#include "addons/page/addons_model.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct AddonsPageState {
    std::string path;  // the import field
    std::string store_link;
    std::vector<CatalogEntry> store_catalog;
    std::string store_errors;
    bool store_refreshing = false;
    std::optional<std::chrono::steady_clock::time_point> stores_refreshed_at;
    std::optional<std::string> installing_store_entry;
    std::vector<SharedAddon> manifests;  // the shared cache's listing, taken when the status was renewed
    std::chrono::steady_clock::time_point manifests_for;  // the status renewal the cache was listed for
    bool manifests_stale = true;
    std::optional<SettingEdit> text_edit;  // a text setting being typed, saved when the field is left
};

}  // namespace trv
