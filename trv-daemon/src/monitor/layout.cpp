/*
 * Gives an output its mode and place and later undoes that. apply_output_layout computes the
 * coordinates, passes them in a Placement to the branch for the desktop, and record_layout stores
 * in the monitor state what has to be undone. Tool results are dropped and a layout error is only
 * logged, so the verdict comes from listing the outputs again after a pause. teardown_outputs
 * works from the values it is handed and takes its steps independently, so one that fails does not
 * stop the next.
 */
#include "monitor/layout.hpp"

#include "monitor/compositor_config.hpp"
#include "monitor/outputs.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace trv {

namespace {

using namespace std::chrono_literals;

// Layout and teardown commands answer at once; a compositor that hangs must not hold a start or stop.
constexpr std::chrono::milliseconds k_tool_deadline { 10'000 };
// A compositor file bigger than this is not ours to rewrite.
constexpr size_t k_max_config_bytes = 4 * 1024 * 1024;
// Pause between the two passes of layout_niri, spent only when the output is still inactive after
// the first.
constexpr auto k_niri_retry = 250ms;
// Wait between applying a layout and listing the outputs again; every start that reaches the
// layout step pays it.
constexpr auto k_layout_settle = 550ms;

// The result is dropped on purpose: a tool that fails or runs out of time shows up only later,
// when the output is not listed as enabled.
void run_tool(const std::string& program, std::vector<std::string> args)
{
    (void)run_capture(RunOptions { .program = program, .args = std::move(args), .deadline = k_tool_deadline });
}

std::string_view position_label(MonitorPosition position)
{
    switch (position) {
    case MonitorPosition::Right: return "Справа";
    case MonitorPosition::Left: return "Слева";
    case MonitorPosition::Above: return "Сверху";
    case MonitorPosition::Below: return "Снизу";
    // Auto leaves the switch and shares the final return with any value outside the enum.
    case MonitorPosition::Auto: break;
    }
    return "Авто";
}

// A dotfiles link is followed, so the change (and the restore) lands in the file it points at.
std::filesystem::path link_target(const std::filesystem::path& path)
{
    // The error_code overloads keep this from throwing. A path that cannot be examined counts as
    // no link, and a link that cannot be resolved is returned as it stands.
    std::error_code ec;
    if (!std::filesystem::is_symlink(path, ec))
        return path;
    auto target = std::filesystem::canonical(path, ec);
    return ec ? path : target;
}

// Rewrites a file that exists and was read whole; anything else is left alone, so the user's bindings are
// never replaced by a file holding only our lines. The backup, when asked for, holds the exact old bytes.
Result<std::optional<ConfigBackup>> rewrite_file(const std::filesystem::path& path, bool keep,
    const std::function<std::string(std::string_view)>& rewrite)
{
    std::filesystem::path target = link_target(path);
    // One byte over the limit is requested so that a file of exactly 4194304 bytes passes while a
    // longer one is noticed instead of being cut short and written back.
    auto old = read_regular_file(target, k_max_config_bytes + 1);
    if (!old.ok())
        return make_error(target.string() + ": " + old.error());
    if (old->size() > k_max_config_bytes)
        return make_error(target.string() + ": файл слишком большой");
    // The rewrite only views the old text, which has to stay intact until the new file is written;
    // it is moved into the backup afterwards. A failed write returns here, without a backup.
    TRY_VOID(write_config_file(target, rewrite(*old)));
    if (!keep)
        return std::optional<ConfigBackup> {};
    // The backup names the resolved target, so restoring it writes to the real file and leaves the
    // link in place.
    return std::optional<ConfigBackup> { ConfigBackup { target, std::move(*old) } };
}

// Holds the request by reference, so it must not outlive it; it is built as a temporary for a
// single layout_for_desktop call.
struct Placement {
    const LayoutRequest& request;
    int32_t x;
    int32_t y;
};

using LayoutResult = Result<std::optional<ConfigBackup>>;

// Changes the running session first, then the file, so the layout also holds after a reload.
// Without swaymsg only the file is written. A file error is returned even if swaymsg has already
// moved the output.
LayoutResult layout_sway(const Placement& p)
{
    const auto& r = p.request;
    if (command_exists("swaymsg")) {
        run_tool("swaymsg", { "output", r.output, "mode", format_mode(r.width, r.height, r.fps) + "Hz", "position",
            std::to_string(p.x), std::to_string(p.y), "scale", "1" });
    }
    std::string line = sway_output_line(r.output, r.width, r.height, r.fps, p.x, p.y);
    return rewrite_file(sway_config_path(), true, [&](std::string_view text) { return rewrite_sway_config(text, r.output, line); });
}

LayoutResult layout_hyprland(const Placement& p)
{
    const auto& r = p.request;
    // One line serves both uses: hyprctl gets it bare, and the file gets it behind "monitor=".
    std::string line = hyprland_layout_line(r.output, r.width, r.height, r.fps, p.x, p.y);
    if (command_exists("hyprctl"))
        run_tool("hyprctl", { "keyword", "monitor", line });
    // With keep false a successful rewrite yields no backup, so for Hyprland teardown_outputs gets
    // no old text from here.
    return rewrite_file(config_home() / "hypr/hyprland.conf", false,
        [&](std::string_view text) { return rewrite_hyprland_config(text, r.output, "monitor=" + line); });
}

LayoutResult layout_niri(const Placement& p)
{
    const auto& r = p.request;
    // Outputs named "trv-..." accept any size through custom-mode. Others need a mode niri lists,
    // so the closest one is looked up, with the requested size as the fallback.
    bool own = r.output.starts_with("trv-");
    std::string mode = own ? format_mode(r.width, r.height, r.fps)
                           : niri_output_mode(r.output, r.width, r.height).value_or(format_mode(r.width, r.height, r.fps));
    // All four commands are repeated if the output is not active after the first pass. The second
    // pass leaves without probing, because the check after the loop does that.
    for (int pass = 0; pass < 2; ++pass) {
        run_tool("niri", { "msg", "output", r.output, "on" });
        run_tool("niri", { "msg", "output", r.output, own ? "custom-mode" : "mode", mode });
        run_tool("niri", { "msg", "output", r.output, "scale", "1.0" });
        run_tool("niri", { "msg", "output", r.output, "position", "set", std::to_string(p.x), std::to_string(p.y) });
        if (pass == 1 || niri_output_active(r.output))
            break;
        std::this_thread::sleep_for(k_niri_retry);
    }
    // Checked before the file is touched, so the configuration never gains a block for an output
    // that niri did not switch on.
    if (!niri_output_active(r.output))
        return make_error("niri не смог включить выход " + r.output + " в режиме " + mode);
    std::string block = niri_output_block(r.output, mode, p.x, p.y);
    return rewrite_file(config_home() / "niri/config.kdl", true, [&](std::string_view text) { return rewrite_niri_config(text, r.output, block); });
}

// The x11 and kde branches change only the running session, and an unknown desktop changes
// nothing; these return no backup and no error. Success here therefore does not mean that the
// output is on.
LayoutResult layout_for_desktop(const Placement& p)
{
    const auto& r = p.request;
    const std::string& desktop = r.compositor;
    std::string x = std::to_string(p.x);
    std::string y = std::to_string(p.y);
    std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    if (desktop == "x11") {
        run_tool("xrandr", { "--output", r.output, "--mode", size, "--pos", x + "x" + y, "--scale", "1x1" });
    } else if (desktop == "kde") {
        if (command_exists("kscreen-doctor")) {
            const std::string& o = r.output;
            run_tool("kscreen-doctor", { "output." + o + ".enable", "output." + o + ".mode." + size + "@" + std::to_string(r.fps),
                "output." + o + ".position." + x + "," + y, "output." + o + ".scale.1" });
        }
    } else if (desktop == "sway" || desktop == "wayland") {
        return layout_sway(p);
    } else if (desktop == "hyprland") {
        return layout_hyprland(p);
    } else if (desktop == "niri") {
        return layout_niri(p);
    }
    return std::optional<ConfigBackup> {};
}

// Takes over the backup inside `applied`, so the caller must not read it afterwards. Logging a
// failure happens before the lock is taken.
void record_layout(MonitorPart& monitor, const LayoutRequest& request, bool is_virtual, LayoutResult& applied)
{
    if (!applied.ok()) {
        monitor.log->log("warn", "не удалось применить раскладку монитора: " + log_text(applied.error()));
        return;
    }
    std::lock_guard lock(monitor.state_mutex);
    // Only a virtual output is noted for switching off; a real monitor is not recorded here.
    if (is_virtual)
        monitor.state.output_to_disable = request.output;
    monitor.state.config_backup = std::move(*applied);
}

}  // namespace

std::string format_mode(uint32_t width, uint32_t height, uint32_t fps)
{
    return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(std::max<uint32_t>(fps, 30));
}

Result<void> write_config_file(const std::filesystem::path& path, std::string_view text)
{
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec)
            return make_error(ec.message());
        // This also narrows a folder that already existed. Its error is not checked, unlike that
        // of creating the folder, so the write is still tried.
        std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all, ec);
    }
    return write_private(path, text);
}

bool output_marked_virtual(const std::vector<OutputInfo>& outputs, std::string_view name)
{
    return std::any_of(outputs.begin(), outputs.end(), [&](const OutputInfo& o) { return o.name == name && o.virtual_output; });
}

std::filesystem::path sway_config_path()
{
    // An empty or relative XDG_CONFIG_HOME is not absolute and is passed over. The null test must
    // come first, since a path cannot be built from a null pointer.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
        return std::filesystem::path(xdg) / "sway/config";
    if (auto home = home_dir())
        return *home / ".config" / "sway/config";
    return std::filesystem::path(".") / "sway/config";
}

Result<std::optional<OutputGeometry>> apply_output_layout(MonitorPart& monitor, const LayoutRequest& request)
{
    if (request.rfb || request.mode == MonitorMode::Mirror || request.output.empty() || request.output == "весь экран")
        return std::optional<OutputGeometry> {};
    // Checked before anything runs, because the name becomes part of tool arguments and of the
    // text written into configuration files.
    if (!valid_output_name(request.output))
        return make_error(invalid_output_name_text(request.output));
    refresh_screen_environment(monitor);
    auto outputs = monitor_outputs(monitor);
    // Either sign is enough: this start created the output, or the listing marks it as virtual.
    bool is_virtual = request.created_output.has_value() || output_marked_virtual(outputs, request.output);
    auto [x, y] = place_output(outputs, request.output, request.width, request.height, request.position);
    monitor.log->log("info", "Экран: раскладка " + log_text(request.output) + " → " + std::to_string(x) + "," + std::to_string(y) + " ("
            + std::string(position_label(request.position)) + ")");
    // An error does not end the start here. A missing sway file, for example, fails the rewrite
    // although swaymsg may have brought the output up, so the listing below decides.
    auto applied = layout_for_desktop(Placement { request, x, y });
    record_layout(monitor, request, is_virtual, applied);

    std::this_thread::sleep_for(k_layout_settle);
    refresh_screen_environment(monitor);
    // The list from before the layout is stale by now; the returned geometry has to come from this
    // one.
    outputs = monitor_outputs(monitor);
    auto listed = std::find_if(outputs.begin(), outputs.end(), [&](const OutputInfo& o) { return o.name == request.output; });
    if (listed != outputs.end() && listed->enabled)
        return std::optional<OutputGeometry> { output_geometry(outputs, request.output) };
    // A more specific message for niri when vkms is loaded and the backend is not niri's own
    // virtual output.
    if (request.compositor == "niri" && request.backend != MonitorBackend::NiriVirtual && vkms_loaded())
        return make_error("niri не включает " + request.output
            + ": он не умеет выводить изображение на DRM-устройство второй видеокарты (VKMS) с драйвером NVIDIA");
    return make_error("выход " + request.output + " остался выключенным");
}

void teardown_outputs(const OutputTeardown& teardown, EventLog& log)
{
    const std::string& desktop = teardown.compositor;
    if (teardown.output_to_disable && valid_output_name(*teardown.output_to_disable)) {
        const std::string& o = *teardown.output_to_disable;
        if (desktop == "kde" && command_exists("kscreen-doctor"))
            run_tool("kscreen-doctor", { "output." + o + ".disable" });
        else if (desktop == "x11")
            run_tool("xrandr", { "--output", o, "--off" });
        else if (desktop == "niri")
            run_tool("niri", { "msg", "output", o, "off" });
        else if ((desktop == "sway" || desktop == "wayland") && command_exists("swaymsg"))
            run_tool("swaymsg", { "output", o, "disable" });
        else if (desktop == "hyprland" && command_exists("hyprctl"))
            run_tool("hyprctl", { "keyword", "monitor", o + ",disable" });
    }
    // Comes after switching off, while the output still exists. Only niri and Hyprland have a
    // removal command here.
    if (teardown.created_output && valid_output_name(*teardown.created_output)) {
        const std::string& v = *teardown.created_output;
        if (desktop == "niri")
            run_tool("niri", { "msg", "remove-virtual-output", v });
        else if (desktop == "hyprland" && command_exists("hyprctl"))
            run_tool("hyprctl", { "output", "remove", v });
    }
    // The old text replaces whatever the file holds at this moment, including edits made since the
    // backup was taken.
    if (teardown.config_backup) {
        const auto& [path, text] = *teardown.config_backup;
        if (auto written = write_config_file(path, text); !written.ok())
            log.log("warn", "не удалось вернуть конфиг " + path.string() + ": " + written.error());
    }
}

}  // namespace trv
