#include "addons/install_route.hpp"

#include "addons/install.hpp"
#include "addons/store_install.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "trv/templates.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace trv {

bool has_shell_action(const AddonManifest& manifest)
{
    return std::any_of(manifest.daemon.actions.begin(), manifest.daemon.actions.end(),
        [](const AddonAction& action) { return std::holds_alternative<Action::Shell>(action.action.variant); });
}

Result<void> enable_installed_addon(SharedState& state, const AddonManifest& manifest)
{
    std::lock_guard lock(state.config->mutex);
    AddonsCfg& addons = state.config->value.addons;
    if (std::find(addons.enabled.begin(), addons.enabled.end(), manifest.id) == addons.enabled.end())
        addons.enabled.push_back(manifest.id);
    for (const auto& setting : manifest.settings) {
        auto& stored = addons.values[manifest.id];
        auto value = stored.find(setting.key);
        if (value == stored.end() || value->second.is_null())
            stored[setting.key] = setting.default_value;
    }
    return save_config(state.config->value);
}

HttpReply handle_addon_install(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    const nlohmann::json* url = nullptr;
    if (body->is_object() && body->contains("url") && (*body)["url"].is_string())
        url = &(*body)["url"];
    if (!url || url->get_ref<const std::string&>().empty())
        return respond_error(400, "Нужна ссылка на аддон");
    std::string_view link = trim(url->get_ref<const std::string&>());
    if (!link.starts_with("http://") && !link.starts_with("https://"))
        return respond_error(400, "ссылка должна начинаться с http:// или https://");
    auto bytes = fetch_addon_bytes(link);
    if (!bytes.ok())
        return respond_error(400, bytes.error());
    auto installed = install_addon_archive(addon_name_from_url(link), *bytes);
    if (!installed.ok())
        return respond_error(400, installed.error());
    const AddonManifest& manifest = installed->manifest;
    // A token that travelled in clear must not turn into commands run on this computer: such an addon
    // waits until the user enables it in the window.
    if (has_shell_action(manifest)) {
        // Also when an addon of that id was enabled before: its actions are the new manifest's now.
        {
            std::lock_guard lock(args.state.config->mutex);
            auto& enabled = args.state.config->value.addons.enabled;
            if (std::find(enabled.begin(), enabled.end(), manifest.id) != enabled.end()) {
                set_in_list(enabled, manifest.id, false);
                (void)save_config(args.state.config->value);
            }
        }
        log(*args.state.log, "warn",
            "Аддон " + log_text(manifest.name) + " запускает команды оболочки: он установлен, но не включён — включите его в окне");
    } else {
        (void)enable_installed_addon(args.state, manifest);
    }
    log(*args.state.log, "info", "Аддон установлен из ссылки: " + log_text(manifest.name));
    return respond_json_value(200,
        nlohmann::json { { "id", manifest.id }, { "name", manifest.name }, { "ok", true }, { "version", manifest.version } });
}

}  // namespace trv
