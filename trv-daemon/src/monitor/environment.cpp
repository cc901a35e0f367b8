#include "monitor/environment.hpp"

#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

// Probes run while the daemon starts and while a status is built: a hung tool must not hold either.
constexpr std::chrono::milliseconds k_probe_deadline { 3000 };

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

Result<std::string> run_probe(const std::string& program, std::vector<std::string> args)
{
    return run_capture(RunOptions { .program = program, .args = std::move(args), .deadline = k_probe_deadline });
}

bool tool_answers(const std::string& program, std::vector<std::string> args)
{
    return which(program) && run_probe(program, std::move(args)).ok();
}

struct ToolRow {
    const char* name;
    const char* purpose;
    const char* install_hint;
};

constexpr ToolRow k_tools[] = {
    { "grim", "Снимки Wayland-экрана", "sudo pacman -S grim" },
    { "ffmpeg", "Поток X11/Windows и сжатие", "sudo pacman -S ffmpeg" },
    { "niri", "Управление выходами niri", "sudo pacman -S niri" },
    { "biri", "niri с виртуальными выходами (доп. монитор без VKMS)", "paru -S biri-altinstall-git" },
    { "hyprctl", "Управление выходами Hyprland", "sudo pacman -S hyprland" },
    { "kscreen-doctor", "Экраны KDE", "sudo pacman -S libkscreen" },
    { "krfb-virtualmonitor", "Виртуальный монитор KDE", "sudo pacman -S krfb" },
    { "spectacle", "Снимки KDE", "sudo pacman -S spectacle" },
    { "gnome-screenshot", "Снимки GNOME", "sudo pacman -S gnome-screenshot" },
    { "wlr-randr", "Режимы wlroots", "sudo pacman -S wlr-randr" },
    { "xrandr", "Экраны X11", "sudo pacman -S xorg-xrandr" },
    { "xdotool", "Мышь X11", "sudo pacman -S xdotool" },
    { "ydotool", "Мышь Wayland", "sudo pacman -S ydotool" },
    { "wtype", "Клавиатура Wayland", "sudo pacman -S wtype" },
    { "usbip", "Подключение USB-устройств VIIPER", "sudo pacman -S usbip" },
    { "viiper", "Сервер виртуальных USB-устройств", "см. раздел VIIPER" },
};

OutputInfo default_output()
{
    return OutputInfo {
        .name = "screen",
        .description = "Основной экран",
        .width = 1280,
        .height = 800,
        .refresh = 60.0f,
        .scale = 1.0f,
        .primary = true,
        .virtual_output = false,
        .enabled = true,
    };
}


std::string read_trimmed(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return trim_copy(text);
}

bool cpu_has_hypervisor_flag()
{
    std::ifstream file("/proc/cpuinfo");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("flags") && line.find("hypervisor") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string detect_compositor()
{
    if (env_set("NIRI_SOCKET") || tool_answers("niri", { "msg", "version" }))
        return "niri";
    if (env_set("HYPRLAND_INSTANCE_SIGNATURE") || tool_answers("hyprctl", { "version" }))
        return "hyprland";
    if (env_set("SWAYSOCK"))
        return "sway";
    std::string desktop;
    if (const char* value = std::getenv("XDG_CURRENT_DESKTOP"); value && is_valid_utf8(value))
        desktop = ascii_lower(value);
    if (desktop.find("kde") != std::string::npos || env_set("KDE_FULL_SESSION"))
        return "kde";
    if (desktop.find("gnome") != std::string::npos)
        return "gnome";
    if (env_set("WAYLAND_DISPLAY"))
        return "wayland";
    if (env_set("DISPLAY"))
        return "x11";
    return "unknown";
}

ScreenOutputs list_outputs()
{
    ScreenOutputs found { .compositor = detect_compositor() };
    // FIXME: ask the desktop's own probe (niri, hyprctl, swaymsg, kscreen-doctor, xrandr) and the fallbacks
    // for the real outputs; until then the default output stands in, as when every probe fails.
    if (found.outputs.empty())
        found.outputs.push_back(default_output());
    auto& outputs = found.outputs;
    if (std::none_of(outputs.begin(), outputs.end(), [](const OutputInfo& o) { return o.primary; })) {
        auto at_origin = std::find_if(outputs.begin(), outputs.end(), [](const OutputInfo& o) { return o.x == 0 && o.y == 0; });
        (at_origin != outputs.end() ? *at_origin : outputs.front()).primary = true;
    }
    return found;
}

std::vector<CaptureTool> list_capture_tools()
{
    std::vector<CaptureTool> tools;
    for (const auto& row : k_tools) {
        auto path = which(row.name);
        tools.push_back(CaptureTool {
            .name = row.name,
            .installed = path.has_value(),
            .path = path.value_or(std::string()),
            .purpose = row.purpose,
            .install_hint = row.install_hint,
        });
    }
    return tools;
}


std::optional<std::string> niri_output_mode(const std::string& output, uint32_t width, uint32_t height)
{
    auto text = run_probe("niri", { "msg", "--json", "outputs" });
    if (!text.ok())
        return std::nullopt;
    return pick_niri_mode(*text, output, width, height);
}

bool niri_supports_virtual_outputs()
{
    if (!which("niri"))
        return false;
    auto help = run_probe("niri", { "msg", "--help" });
    return help.ok() && help->find("create-virtual-output") != std::string::npos;
}



std::string output_config_hint(std::string_view compositor, std::string_view output, uint32_t width,
    uint32_t height, uint32_t fps, MonitorPosition position, const std::vector<OutputInfo>& outputs)
{
    NiriFacts niri;
    if (compositor == "niri") {
        niri.virtual_outputs = niri_supports_virtual_outputs();
        if (!niri.virtual_outputs)
            niri.mode = niri_output_mode(hint_output_name(output), width, height);
    }
    return output_hint_text({ compositor, output, width, height, fps, position, outputs }, niri);
}

std::string monitor_config_path(std::string_view compositor)
{
    if (compositor == "niri")
        return (config_home() / "niri/config.kdl").string();
    if (compositor == "hyprland")
        return (config_home() / "hypr/hyprland.conf").string();
    if (compositor == "kde") {
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
            return (std::filesystem::path(xdg) / "kdeglobals").string();
        if (const char* home = std::getenv("HOME"); home && *home)
            return (std::filesystem::path(home) / ".config" / "kdeglobals").string();
        return {};
    }
    return {};
}


bool vkms_loaded()
{
    std::error_code ec;
    return std::filesystem::exists("/sys/module/vkms", ec);
}

bool vkms_available()
{
    static std::once_flag once;
    static bool available = false;
    std::call_once(once, [] {
        if (which("modinfo")) {
            auto info = run_probe("modinfo", { "-n", "vkms" });
            if (info.ok() && !info->empty()) {
                available = true;
                return;
            }
        }
        available = tool_answers("modprobe", { "-n", "vkms" });
    });
    return available;
}

std::string detect_virtual_machine()
{
    static std::once_flag once;
    static std::string description;
    std::call_once(once, [] {
        if (which("systemd-detect-virt")) {
            auto answer = run_probe("systemd-detect-virt", { "--vm" });
            if (answer.ok() && !answer->empty() && *answer != "none") {
                description = *answer;
                return;
            }
        }
        if (!cpu_has_hypervisor_flag())
            return;
        std::string product = read_trimmed("/sys/class/dmi/id/product_name");
        description = product.empty() ? std::string("vm") : "vm · " + ascii_lower(product);
    });
    return description;
}

}  // namespace trv
