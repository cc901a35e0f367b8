// The outside programs the daemon relies on (the VIIPER server and six system tools), as a fixed table,
// and the pure pieces of installing them: reading VIIPER's help text, the package manager commands,
// the checksum line, the ELF test of a download and the sudo password-dialog script. No I/O here.
#pragma once

#include "trv/result.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// One row of the component list as the window and GET /api/v1/install/status show it.
struct ComponentInfo {
    std::string id;
    std::string name;
    std::string version;  // empty when not detected or not probed
    std::string purpose;
    std::string hint;
    bool needs_root = false;
    bool installed = false;
};

struct ComponentRow {
    std::string_view id;
    std::string_view name;
    std::string_view purpose;
    std::string_view hint;
    std::string_view program;  // the program whose presence on PATH means "installed" (empty: VIIPER)
    bool needs_root = false;
};

// The seven rows in their fixed order, VIIPER first.
std::span<const ComponentRow> component_table();
// "usbip", "grim", "ffmpeg", "ydotool", "wtype", "krfb": installed through the package manager.
bool is_package_component(std::string_view id);

constexpr std::string_view k_viiper_asset = "viiper-linux-amd64";
constexpr std::string_view k_viiper_sums_suffix = ".SHA256SUMS";
constexpr std::string_view k_viiper_repository = "https://github.com/Alia5/VIIPER";

// What one run of "viiper --help" gave.
struct HelpRun {
    int exit_code = -1;
    bool signaled = false;
    std::string out;
    std::string err;
};

// The version from a help run ("" when no "Version:" line), or why this is not a working VIIPER.
Result<std::string> viiper_version_from_help(const HelpRun& run);
// The first non-blank line, at most 160 characters (a longer one ends in "…").
std::string first_line_shortened(std::string_view text);

struct PackageManager {
    std::string_view label;    // "apt"
    std::string_view program;  // "apt-get"
    std::vector<std::string_view> args;  // before the package names
};

// The managers in the order they are looked for: pacman, apt-get, dnf, zypper.
std::span<const PackageManager> package_managers();
std::vector<std::string> package_install_args(const PackageManager& manager, const std::vector<std::string>& packages);

// The expected digest of `file_name` in a SHA256SUMS text: the first word of the first line naming it,
// lower-cased; none when no line names it or the word is not 64 hex digits.
std::optional<std::string> expected_sha256(std::string_view sums_text, std::string_view file_name);
// An ELF executable or shared object for x86-64, by its header.
bool is_elf_x86_64(std::string_view header);

// The script sudo runs for "-A": the desktop's password box (kdialog, else zenity).
std::string askpass_script();

}  // namespace trv
