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

std::string join_lines(std::initializer_list<std::string> lines)
{
    std::string text;
    bool first = true;
    for (const auto& line : lines) {
        if (!first)
            text += '\n';
        text += line;
        first = false;
    }
    return text;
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

std::string text_of(int64_t number) { return std::to_string(number); }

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

bool is_virtual_output(std::string_view name)
{
    if (name.empty())
        return false;
    std::string lower = ascii_lower(name);
    return lower.find("virtual") != std::string::npos || lower.find("headless") != std::string::npos
        || lower.find("vkms") != std::string::npos || lower.starts_with("wl-") || lower.starts_with("trv-");
}

bool niri_supports_virtual_outputs()
{
    if (!which("niri"))
        return false;
    auto help = run_probe("niri", { "msg", "--help" });
    return help.ok() && help->find("create-virtual-output") != std::string::npos;
}

std::optional<std::string> niri_output_mode(const std::string& output, uint32_t width, uint32_t height)
{
    auto text = run_probe("niri", { "msg", "--json", "outputs" });
    if (!text.ok())
        return std::nullopt;
    auto top = nlohmann::json::parse(*text, nullptr, false);
    if (!top.is_object() || !top.contains(output) || !top[output].is_object())
        return std::nullopt;
    const auto& modes = top[output]["modes"];
    if (!modes.is_array() || modes.empty())
        return std::nullopt;
    auto whole = [](const nlohmann::json& mode, const char* key, uint64_t fallback) {
        auto member = mode.find(key);
        if (member != mode.end() && member->is_number_integer() && (member->is_number_unsigned() || member->get<int64_t>() >= 0))
            return member->get<uint64_t>();
        return fallback;
    };
    int64_t wanted_w = width;
    int64_t wanted_h = height;
    struct Choice {
        uint64_t w, h, rate, cost, distance;
    };
    std::optional<Choice> best;
    for (const auto& mode : modes) {
        uint64_t w = mode.is_object() ? whole(mode, "width", 0) : 0;
        uint64_t h = mode.is_object() ? whole(mode, "height", 0) : 0;
        uint64_t rate = mode.is_object() ? whole(mode, "refresh_rate", 60000) : 60000;
        uint64_t cost = 0;
        if (static_cast<int64_t>(w) != wanted_w || static_cast<int64_t>(h) != wanted_h)
            cost = static_cast<uint64_t>(std::llabs(static_cast<int64_t>(w) - wanted_w)) * std::max<uint64_t>(height, 1)
                + static_cast<uint64_t>(std::llabs(static_cast<int64_t>(h) - wanted_h)) * std::max<uint64_t>(width, 1) + 1000000;
        uint64_t distance = rate > 60000 ? rate - 60000 : 60000 - rate;
        if (!best || cost < best->cost || (cost == best->cost && distance < best->distance))
            best = Choice { w, h, rate, cost, distance };
    }
    std::string millis = std::to_string(best->rate % 1000);
    millis.insert(0, 3 - millis.size(), '0');
    return std::to_string(best->w) + "x" + std::to_string(best->h) + "@" + std::to_string(best->rate / 1000) + "." + millis;
}

std::pair<int32_t, int32_t> place_output(const std::vector<OutputInfo>& outputs, std::string_view name,
    uint32_t width, uint32_t height, MonitorPosition position)
{
    std::vector<const OutputInfo*> refs;
    for (const auto& output : outputs) {
        if (output.name != name && output.enabled && !output.virtual_output)
            refs.push_back(&output);
    }
    if (refs.empty()) {
        for (const auto& output : outputs) {
            if (output.name != name)
                refs.push_back(&output);
        }
    }
    int64_t w = width;
    int64_t h = height;
    if (refs.empty()) {
        switch (position) {
        case MonitorPosition::Left: return { static_cast<int32_t>(-w), 0 };
        case MonitorPosition::Above: return { 0, static_cast<int32_t>(-h) };
        case MonitorPosition::Below: return { 0, static_cast<int32_t>(h) };
        default: return { static_cast<int32_t>(w), 0 };
        }
    }
    auto primary = std::find_if(refs.begin(), refs.end(), [](const OutputInfo* o) { return o->primary; });
    const OutputInfo& anchor = **(primary != refs.end() ? primary : refs.begin());
    int64_t min_x = std::numeric_limits<int64_t>::max();
    int64_t min_y = std::numeric_limits<int64_t>::max();
    int64_t max_right = std::numeric_limits<int64_t>::min();
    int64_t max_bottom = std::numeric_limits<int64_t>::min();
    for (const OutputInfo* o : refs) {
        min_x = std::min<int64_t>(min_x, o->x);
        min_y = std::min<int64_t>(min_y, o->y);
        max_right = std::max<int64_t>(max_right, int64_t { o->x } + std::max<uint32_t>(o->width, 1));
        max_bottom = std::max<int64_t>(max_bottom, int64_t { o->y } + std::max<uint32_t>(o->height, 1));
    }
    auto clamp32 = [](int64_t v) {
        return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    };
    switch (position) {
    case MonitorPosition::Left: return { clamp32(min_x - w), anchor.y };
    case MonitorPosition::Above: return { anchor.x, clamp32(min_y - h) };
    case MonitorPosition::Below: return { anchor.x, clamp32(max_bottom) };
    default: return { clamp32(max_right), anchor.y };
    }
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

std::string output_config_hint(std::string_view compositor, std::string_view output, uint32_t width,
    uint32_t height, uint32_t fps, MonitorPosition position, const std::vector<OutputInfo>& outputs)
{
    std::string name = output.empty() || output == "krfb" || output == "весь экран" ? "Virtual-1" : std::string(output);
    auto [x, y] = place_output(outputs, name, width, height, position);
    std::string w = text_of(width);
    std::string h = text_of(height);
    std::string rate = text_of(std::max<uint32_t>(fps, 30));
    std::string px = text_of(x);
    std::string py = text_of(y);
    if (compositor == "niri") {
        if (niri_supports_virtual_outputs()) {
            return join_lines({
                "# niri (biri): виртуальный выход",
                "niri msg create-virtual-output --name " + name + " --width " + w + " --height " + h + " --refresh-rate " + rate,
                "",
                "# Убрать выход:",
                "niri msg remove-virtual-output " + name,
                "",
                "# Демон делает это сам при запуске и остановке экрана;",
                "# вручную достаточно одной команды выше.",
            });
        }
        std::string mode = niri_output_mode(name, width, height).value_or(w + "x" + h + "@" + text_of(fps) + ".000");
        return join_lines({
            "# niri: ~/.config/niri/config.kdl",
            "output \"" + name + "\" {",
            "    mode \"" + mode + "\"",
            "    scale 1.0",
            "    position x=" + px + " y=" + py,
            "}",
            "",
            "# Один раз загрузить VKMS:",
            "sudo modprobe vkms num_outputs=1",
            "",
            "# Чтобы виртуальный экран появлялся после перезагрузки:",
            "# /etc/modules-load.d/torvaline.conf → vkms",
            "# /etc/modprobe.d/torvaline.conf → options vkms num_outputs=1",
            "",
            "# Настоящий доп. монитор без VKMS даёт biri:",
            "# paru -S biri-altinstall-git, затем войти в сессию biri",
        });
    }
    if (compositor == "hyprland") {
        std::string monitor_line = name + "," + w + "x" + h + "@" + rate + "," + px + "x" + py + ",1";
        return join_lines({
            "# Hyprland: ~/.config/hypr/hyprland.conf",
            "monitor=" + monitor_line,
            "",
            "# Или одной командой:",
            "hyprctl output create headless",
            "hyprctl keyword monitor " + monitor_line,
        });
    }
    if (compositor == "kde") {
        return join_lines({
            "# KDE Plasma",
            "# 1. Установите krfb:",
            "sudo pacman -S krfb",
            "",
            "# 2. Виртуальный монитор " + w + "x" + h + " создаётся автоматически при запуске",
            "#    «Дополнительного монитора» в Torvaline.",
            "# 3. В «Параметрах системы → Экран» расположите его справа от основного.",
        });
    }
    if (compositor == "x11") {
        std::string mode = w + "x" + h + "_" + rate;
        return join_lines({
            "# X11",
            "xrandr --newmode \"" + mode + "\" ...",
            "xrandr --addmode " + name + " \"" + mode + "\"",
            "xrandr --output " + name + " --mode \"" + mode + "\" --right-of HDMI-1",
        });
    }
    if (compositor == "gnome") {
        return join_lines({
            "# GNOME Wayland",
            "# Дополнительный монитор создаётся через VKMS:",
            "sudo modprobe vkms num_outputs=1",
            "# Затем добавьте выход " + w + "x" + h + " в «Настройки → Дисплеи».",
        });
    }
    return join_lines({
        "# Универсальный вариант",
        "# Создайте выход " + w + "x" + h + " средствами композитора и выберите его здесь.",
        "# Для зеркала достаточно grim или spectacle.",
    });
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
