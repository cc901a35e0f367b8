/*
 * Serves the request that installs an addon from a link, and connects the installers to the
 * daemon's configuration. The handler checks the link, takes a download slot, and passes
 * install_from_link an Enabling whose callbacks read and change the enabled list while the install
 * runs. The installers therefore decide when the state changes, and the code here decides how it
 * is stored. Recovery at start works on the configuration file directly, without SharedState.
 */
#include "addons/install_route.hpp"

#include "addons/install.hpp"
#include "addons/staging.hpp"
#include "addons/store_install.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "trv/i18n.hpp"
#include "trv/templates.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

bool is_enabled_in(SharedState& state, const std::string& id)
{
    std::lock_guard lock(state.config->mutex);
    const auto& enabled = state.config->value.addons.enabled;
    return std::find(enabled.begin(), enabled.end(), id) != enabled.end();
}

Result<void> set_enabled_and_save(SharedState& state, const std::string& id, bool enabled)
{
    return change_config_and_save(*state.config, [&](DaemonConfig& config) { set_in_list(config.addons.enabled, id, enabled); });
}

HttpReply refuse_busy(SharedState& state)
{
    Language language = Language::Russian;
    {
        // Held only to read the language; the reply is built after it is released.
        std::lock_guard lock(state.config->mutex);
        language = parse_language(state.config->value.lang);
    }
    return respond_error(503,
        tr(language, "уже идут две установки аддонов, попробуйте позже", "two addon installs are already running, try again later"));
}

}  // namespace

bool has_shell_action(const AddonManifest& manifest)
{
    return std::any_of(manifest.daemon.actions.begin(), manifest.daemon.actions.end(),
        [](const AddonAction& action) { return std::holds_alternative<Action::Shell>(action.action.variant); });
}

Result<void> enable_installed_addon(SharedState& state, const AddonManifest& manifest)
{
    return change_config_and_save(*state.config, [&](DaemonConfig& config) {
        AddonsCfg& addons = config.addons;
        // A reinstall of an enabled addon must not add its id a second time.
        if (std::find(addons.enabled.begin(), addons.enabled.end(), manifest.id) == addons.enabled.end())
            addons.enabled.push_back(manifest.id);
        for (const auto& setting : manifest.settings) {
            // Looked up inside the loop on purpose: operator[] creates the entry, so an addon
            // without settings gets no empty table in the configuration.
            auto& stored = addons.values[manifest.id];
            auto value = stored.find(setting.key);
            // A user's value survives a reinstall: with a default of 50, a stored 30 stays 30,
            // while a stored null becomes 50.
            if (value == stored.end() || value->second.is_null())
                stored[setting.key] = setting.default_value;
        }
    });
}

// The callbacks keep a reference to `state` and the bare `enabled` pointer, so both must outlive
// the Enabling returned.
Enabling addon_enabling(SharedState& state, std::function<bool(const AddonManifest&)> wanted, Result<void>* enabled)
{
    return Enabling {
        .wanted = std::move(wanted),
        .is_enabled = [&state](const std::string& id) { return is_enabled_in(state, id); },
        .set = [&state](const std::string& id, bool on) { return set_enabled_and_save(state, id, on); },
        .enable = [&state, enabled](const AddonManifest& manifest) {
            auto outcome = enable_installed_addon(state, manifest);
            // Written only when the installers call this callback. For an addon left off the
            // caller's variable keeps its earlier value, so the caller must give it a meaningful
            // one first.
            if (enabled)
                *enabled = outcome;
            return outcome;
        },
    };
}

HttpReply handle_addon_install(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    // Points into `body`, as does the `link` view made from it below, so `body` has to live until
    // the install returns.
    const nlohmann::json* url = nullptr;
    if (body->is_object() && body->contains("url") && (*body)["url"].is_string())
        url = &(*body)["url"];
    // Tests the text before trimming; a link of blanks alone passes here and is refused by the
    // scheme check below.
    if (!url || url->get_ref<const std::string&>().empty())
        return respond_error(400, "Нужна ссылка на аддон");
    std::string_view link = trim(url->get_ref<const std::string&>());
    if (!link.starts_with("http://") && !link.starts_with("https://"))
        return respond_error(400, "ссылка должна начинаться с http:// или https://");
    // The slot comes before the download, which goes to a file: the downloads of many requests never
    // gather in memory.
    auto slot = DownloadSlot::take();
    if (!slot)
        return refuse_busy(args.state);
    // A token that travelled in clear must not turn into commands run on this computer: such an addon
    // waits until the user enables it in the window. One enabled before is switched off before the new
    // manifest takes its place, since its actions are the new manifest's then.
    Enabling enabling = addon_enabling(args.state, [](const AddonManifest& staged) { return !has_shell_action(staged); });
    auto installed = install_from_link(link, "", { .enabling = &enabling });
    if (!installed.ok())
        return respond_error(400, installed.error());
    const AddonManifest& manifest = installed->manifest;
    // The same test as in `wanted` above, on the installed manifest, so the warning goes with the
    // addons that were left off. Change the two together.
    if (has_shell_action(manifest))
        log(*args.state.log, "warn",
            "Аддон " + log_text(manifest.name) + " запускает команды оболочки: он установлен, но не включён — включите его в окне");
    log(*args.state.log, "info", "Аддон установлен из ссылки: " + log_text(manifest.name));
    return respond_json_value(200,
        nlohmann::json { { "id", manifest.id }, { "name", manifest.name }, { "ok", true }, { "version", manifest.version } });
}

void recover_addon_installs()
{
    auto switched_off = recover_staged_installs();
    // The usual start: the configuration file is neither read nor rewritten when there is nothing
    // to switch back on.
    if (switched_off.empty())
        return;
    DaemonConfig config = load_config();
    for (const auto& id : switched_off)
        set_in_list(config.addons.enabled, id, true);
    (void)save_config(config);
}

}  // namespace trv
