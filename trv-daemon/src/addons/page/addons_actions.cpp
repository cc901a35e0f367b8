/*
 * Carries out what the addons page's controls ask for: installing from a typed path, switching,
 * removing, storing a setting and running an action. An import is routed by the kind of its path,
 * and the outcome is shown as a toast. Changes to the configuration go through save_config_change;
 * those that alter which addons exist or are enabled also renew the status and mark the manifests
 * stale, which makes refresh_addon_manifests list them again on the next frame. An addon's action
 * runs in a job that sends its result back as a step.
 */
#include "addons/page/addons_page.hpp"

#include "actions/runner.hpp"
#include "addons/install.hpp"
#include "addons/install_route.hpp"
#include "addons/manifest_cache.hpp"
#include "addons/page/addons_model.hpp"
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "trv/files.hpp"

namespace trv {

namespace {

const char* const k_unsupported = "поддерживаются папка, addon.json, .css и .trvaddon/.zip";

// The status is taken at once, the manifests only marked. The mark is needed because
// status_refreshed_at, the other thing refresh_addon_manifests compares, is not moved here.
void renew_status(GuiApp& app)
{
    app.status = status_snapshot(*app.state);
    app.pages.addons.manifests_stale = true;
}

Result<InstalledAddon> install_by_kind(const std::filesystem::path& path, bool is_directory, const InstallOptions& options)
{
    switch (import_kind(path, is_directory)) {
    case ImportKind::Folder:
        return install_addon_folder(path, options);
    case ImportKind::ThemeCss:
        return install_theme_css(path, import_name(path, "theme"), options);
    case ImportKind::ManifestFile:
        return install_manifest_file(path, options);
    case ImportKind::Archive: {
        // The window thread reads the file whole: one larger than anything an archive may unpack to is
        // refused before it fills the memory.
        auto bytes = read_regular_file(path, k_max_archive_unpacked + 1);
        // One byte more than the limit was allowed above, so a file of exactly the limit still
        // passes while a longer one shows itself by its size.
        if (bytes.ok() && bytes->size() > k_max_archive_unpacked)
            bytes = make_error("файл больше 64 МиБ");
        if (!bytes.ok())
            return make_error(fill_braces("{}: {}", { path.string(), bytes.error() }));
        return install_addon_archive(import_name(path, "addon"), *bytes, options);
    }
    case ImportKind::Unsupported:
        break;
    }
    return make_error(k_unsupported);
}

}  // namespace

void import_addon_from_path(GuiApp& app, const char* home)
{
    std::filesystem::path path = expand_import_path(app.pages.addons.path, home);
    std::error_code ec;
    // Asked once and used for both the existence test and the folder test, so the two cannot
    // disagree.
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) {
        set_toast(app, fill_braces("нет такого пути: {}", { path.string() }), false);
        return;
    }
    // The addon the user chose is enabled in the install's own critical section: enabled after it, by
    // id, it could be another install's manifest that had taken its place meanwhile.
    Result<void> enabled;
    Enabling enabling = addon_enabling(*app.state, [](const AddonManifest&) { return true; }, &enabled);
    // The options carry a pointer to `enabling`, which writes to `enabled`; both must live until
    // the install returns.
    auto installed = install_by_kind(path, std::filesystem::is_directory(status), { .enabling = &enabling });
    if (!installed.ok()) {
        set_toast(app, installed.error(), false);
        return;
    }
    // Cleared only now, so after a failed install the typed path is still there to correct.
    app.pages.addons.path.clear();
    report_addon_install(app, installed->manifest, enabled);
}

void write_addon_example(GuiApp& app)
{
    auto folder = write_example_addon();
    if (!folder.ok()) {
        set_toast(app, folder.error(), false);
        return;
    }
    set_toast(app, fill_braces("{}: {}", { tr(app.lang, "пример", "example"), folder->string() }), true);
    app.pages.addons.manifests_stale = true;
}

// Here the enabling follows the finished install as a separate step; import_addon_from_path has it
// done during the install and calls report_addon_install directly.
void finish_addon_install(GuiApp& app, const AddonManifest& manifest)
{
    report_addon_install(app, manifest, enable_installed_addon(*app.state, manifest));
}

void report_addon_install(GuiApp& app, const AddonManifest& manifest, const Result<void>& enabled)
{
    if (enabled.ok())
        set_toast(app, fill_braces("{}: {}", { tr(app.lang, "аддон установлен", "addon installed"), manifest.name }), true);
    else
        set_toast(app, fill_braces("не удалось сохранить: {}", { enabled.error() }), false);
    // Renewed after a failed enabling too: the addon is installed by then and has to appear.
    renew_status(app);
}

void switch_addon(GuiApp& app, const std::string& id, bool enabled)
{
    save_config_change(app, [&](DaemonConfig& config) { set_addon_enabled(config.addons, id, enabled); });
    // Done even when the save failed, so that the switch goes back to what the status holds.
    renew_status(app);
}

void remove_addon(GuiApp& app, const std::string& id)
{
    (void)remove_addon_folder(id);  // not reported: the entries below go either way
    if (save_config_change(app, [&](DaemonConfig& config) { forget_addon(config.addons, id); }))
        set_toast(app, tr(app.lang, "аддон удалён", "addon removed"), true);
    renew_status(app);
}

void store_addon_setting(GuiApp& app, const std::string& id, const std::string& key, nlohmann::json value)
{
    // The value is moved out, so the change can be applied only once. No status is renewed: the
    // settings rows read the configuration itself.
    save_config_change(app, [&](DaemonConfig& config) { set_addon_value(config.addons, id, key, std::move(value)); });
}

void run_addon_action_async(GuiApp& app, const std::string& addon_id, const std::string& action_id)
{
    // The job outlives this frame, so it takes copies of the ids, the state pointer and the
    // sender, and never touches `app`, which belongs to the UI thread.
    start_job("trv-gui-addon", [state = app.state, addon_id, action_id, sender = app.job_tx] {
        sender.send(toast_step(run_addon_action(*state, addon_id, action_id)));
    });
}

void refresh_addon_manifests(GuiApp& app)
{
    // Called on each frame, so it lists only after a page action set the mark or when the status
    // has been refreshed since the last listing.
    if (!app.pages.addons.manifests_stale && app.pages.addons.manifests_for == app.status_refreshed_at)
        return;
    app.pages.addons.manifests = list_addons();
    app.pages.addons.manifests_stale = false;
    app.pages.addons.manifests_for = app.status_refreshed_at;
}

}  // namespace trv
