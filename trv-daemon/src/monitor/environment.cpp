/*
 * Finds out what the machine offers for an extra monitor and loads the vkms module on request.
 * Most answers come from short tool runs under a deadline, the rest from the environment and from
 * files under /proc and /sys. Whether vkms exists and whether this is a virtual machine is found
 * out once and kept for the life of the process; tools are looked up anew on each call. load_vkms
 * goes through several ways of gaining root, the given password last, and believes none of them
 * until the module's directory exists.
 */
#include "monitor/environment.hpp"

#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace trv {

namespace {

// Probes run while the daemon starts and while a status is built: a hung tool must not hold either.
constexpr std::chrono::milliseconds k_probe_deadline { 3000 };
// Loading vkms: modprobe and sudo answer at once or never; pkexec waits for the user to authenticate.
constexpr std::chrono::milliseconds k_modprobe_deadline { 30'000 };
constexpr std::chrono::milliseconds k_pkexec_deadline { 120'000 };

// Starts with the program's own name because sudo and pkexec take the command as arguments; the
// direct run in load_vkms names modprobe separately.
const std::vector<std::string> k_modprobe_args = { "modprobe", "vkms", "num_outputs=1" };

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

// The order here is the order of the list that list_capture_tools returns. A hint is text for the
// user and is not run; the last one points to a section instead of giving a command.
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

// A file that cannot be opened and one that is blank both give an empty string. Trimming removes
// the line break that files under /sys end with.
std::string read_trimmed(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return {};
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return trim_copy(text);
}

// x86 kernels list this flag when the processor reports that it runs under a hypervisor. Each
// processor has its own flags line, and the first one that shows it is enough.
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

std::vector<CaptureTool> list_capture_tools()
{
    std::vector<CaptureTool> tools;
    for (const auto& row : k_tools) {
        auto path = which(row.name);
        // A tool that is not found stays in the list with an empty path, so its install hint can
        // still be shown.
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


bool niri_supports_virtual_outputs()
{
    if (!which("niri"))
        return false;
    // Judged by whether the help lists the subcommand, not by a version number. A help run that
    // fails or times out counts as no support.
    auto help = run_probe("niri", { "msg", "--help" });
    return help.ok() && help->find("create-virtual-output") != std::string::npos;
}



std::string output_config_hint(std::string_view compositor, std::string_view output, uint32_t width,
    uint32_t height, uint32_t fps, MonitorPosition position, const std::vector<OutputInfo>& outputs)
{
    // The facts are gathered only for niri; elsewhere they keep their defaults. The output's mode
    // is looked up only when virtual outputs are not supported.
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
        // A relative XDG_CONFIG_HOME is ignored and HOME is used instead. With neither usable the
        // path is empty, the same answer as for a compositor not known here.
        if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && std::filesystem::path(xdg).is_absolute())
            return (std::filesystem::path(xdg) / "kdeglobals").string();
        if (const char* home = std::getenv("HOME"); home && *home)
            return (std::filesystem::path(home) / ".config" / "kdeglobals").string();
        return {};
    }
    return {};
}


// The error_code overload keeps this from throwing: a path that cannot be checked counts as not
// loaded.
bool vkms_loaded(const std::filesystem::path& module_dir)
{
    std::error_code ec;
    return std::filesystem::exists(module_dir, ec);
}

bool vkms_available()
{
    static std::once_flag once;
    static bool available = false;
    // The probes run once; threads that arrive meanwhile wait for the result. A module installed
    // later is not noticed until the process starts again.
    std::call_once(once, [] {
        if (which("modinfo")) {
            // With -n modinfo prints only the module's file name, so a non-empty answer means the
            // kernel knows it.
            auto info = run_probe("modinfo", { "-n", "vkms" });
            if (info.ok() && !info->empty()) {
                available = true;
                return;
            }
        }
        // Here -n makes a dry run: modprobe resolves the module without loading it.
        available = tool_answers("modprobe", { "-n", "vkms" });
    });
    return available;
}

std::string detect_virtual_machine()
{
    static std::once_flag once;
    // Never destroyed: a request thread may still read it while the process exits.
    static std::string& description = *new std::string;
    std::call_once(once, [] {
        if (which("systemd-detect-virt")) {
            auto answer = run_probe("systemd-detect-virt", { "--vm" });
            // "none" is the tool's own word for no virtual machine. In that case, or when the tool
            // is missing or fails, the processor flag below decides.
            if (answer.ok() && !answer->empty() && *answer != "none") {
                description = *answer;
                return;
            }
        }
        if (!cpu_has_hypervisor_flag())
            return;
        // The product name only adds detail to what the flag has shown: "Virtual Machine" gives
        // "vm · virtual machine", an unreadable name gives "vm". The description stays empty when
        // no virtual machine was found.
        std::string product = read_trimmed("/sys/class/dmi/id/product_name");
        description = product.empty() ? std::string("vm") : "vm · " + ascii_lower(product);
    });
    return description;
}


namespace {

// Puts the wrapper's options before the command: "-n" gives "-n modprobe vkms num_outputs=1".
std::vector<std::string> with_prefix(std::vector<std::string> prefix)
{
    prefix.insert(prefix.end(), k_modprobe_args.begin(), k_modprobe_args.end());
    return prefix;
}

// One way of loading: the run ended well and the module is there afterwards. `last_error` takes what the
// tool said when it did not.
bool loaded_by(const RunOptions& options, const VkmsSystem& system, std::string* last_error)
{
    auto run = run_process(options);
    if (!run.ok()) {
        if (last_error)
            *last_error = run.error();
        return false;
    }
    // Exit code 0 is not enough: the module's directory must be there too, as the callers go on to
    // use its output.
    if (run->exit_code == 0 && !run->timed_out && vkms_loaded(system.module_dir))
        return true;
    if (last_error)
        *last_error = trim_copy(utf8_lossy(run->err));
    return false;
}

}  // namespace

Result<void> load_vkms(const std::string& password, const VkmsSystem& system)
{
    // A module that is already loaded is taken as it is, whatever options it was loaded with, and
    // nothing needs root.
    if (vkms_loaded(system.module_dir))
        return {};
    if (!system.available()) {
        std::string machine = system.virtual_machine();
        if (!machine.empty())
            return make_error("в ядре этой машины (" + machine + ") нет модуля vkms: установите linux-modules-extra или ядро с vkms и повторите");
        return make_error("в ядре нет модуля vkms: установите linux-modules-extra для своего ядра и повторите");
    }
    // Works when the daemon itself may load modules. This run and the next pass no place for an
    // error, since being refused is normal for an ordinary user.
    auto direct = RunOptions { .program = "modprobe", .args = { "vkms", "num_outputs=1" }, .deadline = k_modprobe_deadline };
    if (loaded_by(direct, system, nullptr))
        return {};
    // With -n sudo fails instead of asking for a password, so it cannot wait for an answer nobody
    // will give.
    if (loaded_by({ .program = "sudo", .args = with_prefix({ "-n" }), .deadline = k_modprobe_deadline }, system, nullptr))
        return {};
    // Holds what pkexec or the password run said last; it picks the final message below.
    std::string last_error;
    if (which("pkexec") && loaded_by({ .program = "pkexec", .args = k_modprobe_args, .deadline = k_pkexec_deadline }, system, &last_error))
        return {};
    if (!password.empty()) {
        // -S makes sudo read the password from standard input, so it does not appear among the
        // arguments, which other processes can list. The line break ends the entry.
        auto asked = RunOptions {
            .program = "sudo",
            .args = with_prefix({ "-S", "-p", "" }),
            .deadline = k_modprobe_deadline,
            .input = password + "\n",
        };
        auto run = run_process(asked);
        if (!run.ok())
            return run.take_error();
        if (run->exit_code == 0 && !run->timed_out && vkms_loaded(system.module_dir))
            return {};
        // Replaces whatever pkexec reported, so the user sees why the password they typed did not
        // help.
        last_error = trim_copy(utf8_lossy(run->err));
    }
    if (!last_error.empty())
        return make_error("не удалось загрузить vkms: " + last_error);
    // Reached when no tool left a message, for example without pkexec and without a password.
    return make_error("для vkms нужен root: введите пароль sudo в мастере или выполните `sudo modprobe vkms num_outputs=1`");
}

}  // namespace trv
