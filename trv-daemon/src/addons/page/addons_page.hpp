// What the addons page does besides drawing: the import by path, the example, switching, removing,
// storing a setting, running an action, finishing any install (also the store's), keeping the manifest
// cache in step with the status, and the store card drawn between the import card and the addons.
// UI thread only; the action runs go to window jobs.
#pragma once

#include "addons/lib/addon_manifest.hpp"
#include "addons/lib/store_catalog.hpp"
#include "gui/jobs.hpp"
#include "gui/pages/pages.hpp"
#include "trv/config.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace trv {

struct GuiApp;

// Installs what `app.pages.addons.path` names (`home` expands "~/"; none leaves it as typed) and reports it.
void import_addon_from_path(GuiApp& app, const char* home);
void write_addon_example(GuiApp& app);
// Enables the addon, stores the defaults its settings lack, shows "addon installed" and a fresh status.
void finish_addon_install(GuiApp& app, const AddonManifest& manifest);
// Shows "addon installed" (or the enabling's save error) and a fresh status.
void report_addon_install(GuiApp& app, const AddonManifest& manifest, const Result<void>& enabled);
void switch_addon(GuiApp& app, const std::string& id, bool enabled);
void remove_addon(GuiApp& app, const std::string& id);
void store_addon_setting(GuiApp& app, const std::string& id, const std::string& key, nlohmann::json value);
void run_addon_action_async(GuiApp& app, const std::string& addon_id, const std::string& action_id);
// Lists the manifests again when the status was renewed or the page changed the addons since.
void refresh_addon_manifests(GuiApp& app);

// The store card's actions: the add form's button, "remove" on a store row, "install" in the catalog.
void submit_store_form(GuiApp& app);
void remove_store(GuiApp& app, const std::string& link);
void install_catalog_entry(GuiApp& app, const CatalogEntry& entry);
void draw_store_card(GuiApp& app, const PageView& view, const AddonsCfg& addons);

// The store jobs' steps: the combined catalog with the failed links' errors, and one entry's install.
JobApply store_catalog_step(std::vector<CatalogEntry> entries, std::string errors);
JobApply store_install_step(Result<AddonManifest> outcome);
// Fetches every link's catalog, in order, and sends one step for all of them.
void fetch_store_catalog_job(std::vector<std::string> links, JobSender sender);

}  // namespace trv
