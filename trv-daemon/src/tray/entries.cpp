/*
 * Builds the properties of the tray menu's items and carries out clicks on them. Item labels and
 * clicks work from a fresh copy of the configuration, so a changed language or port counts from
 * the next call. Opening the window and quitting are passed on as command markers, while the web
 * interface is opened by starting xdg-open.
 */
#include "tray/entries.hpp"

#include "instance.hpp"
#include "state.hpp"
#include "trv/i18n.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"

#include <filesystem>

namespace trv {

namespace {

std::string entry_label(Language language, int32_t id)
{
    switch (id) {
    case k_tray_open_window:
        return tr(language, "открыть окно", "open window");
    case k_tray_web_interface:
        return tr(language, "веб-интерфейс", "web interface");
    case k_tray_quit:
        return tr(language, "выход", "quit");
    default:
        return "";
    }
}

void open_window(SharedState& state, Language language)
{
    std::error_code error;
    // The error_code overload does not throw; a check that fails returns false and is treated like
    // a daemon without a window.
    if (std::filesystem::exists(window_marker_path(), error)) {
        log_info(*state.log, tr(language, "трей: окно открывается", "tray: opening the window"));
        (void)send_command_marker("show");  // a marker that cannot be written is dropped, as for --show
        return;
    }
    log_info(*state.log,
        tr(language, "трей: демон запущен без окна (--headless); запустите trv-daemon без флага, чтобы вернуть окно",
            "tray: the daemon runs without a window (--headless); start trv-daemon without the flag to get it back"));
}

void open_web_interface(SharedState& state, Language language, uint16_t port)
{
    std::string address = "http://127.0.0.1:" + std::to_string(port);
    // Logged before the opener is looked up, so the address can be found in the log even where
    // xdg-open is not installed.
    state.log->log("info", std::string(tr(language, "трей: веб-интерфейс", "tray: web interface")) + " " + address);
    if (auto opener = which("xdg-open"))
        (void)spawn_command(*opener, { address });  // a failed start is dropped: the line above was written
}

}  // namespace

BusProperties tray_menu_items(const TrayMenu& menu, int32_t id, const std::vector<std::string>& names)
{
    if (id == k_tray_root)
        return { { "children-display", std::string("submenu") } };
    Language language = parse_language(config_snapshot(*menu.state->config).lang);
    // The separator differs from the entries by its empty label, its type and being disabled.
    BusProperties all {
        { "label", entry_label(language, id) },
        { "type", std::string(id == k_tray_separator ? "separator" : "standard") },
        { "enabled", id != k_tray_separator },
        { "visible", true },
    };
    if (names.empty())
        return all;
    BusProperties kept;
    // Names the item does not have are left out without an error: asking for "label" and
    // "shortcut" gives the label alone.
    for (const auto& name : names) {
        if (auto found = all.find(name); found != all.end())
            kept.insert(*found);
    }
    return kept;
}

void tray_menu_event(const TrayMenu& menu, int32_t id, std::string_view event_id)
{
    // Tested before the configuration is copied, so frequent events such as "hovered" cost next to
    // nothing.
    if (event_id != "clicked")
        return;
    auto config = config_snapshot(*menu.state->config);
    Language language = parse_language(config.lang);
    switch (id) {
    case k_tray_open_window:
        open_window(*menu.state, language);
        break;
    case k_tray_web_interface:
        open_web_interface(*menu.state, language, config.api_port);
        break;
    case k_tray_quit:
        log_info(*menu.state->log, tr(language, "трей: выход", "tray: quit"));
        (void)send_command_marker("quit");
        break;
    default:
        break;
    }
}

}  // namespace trv
