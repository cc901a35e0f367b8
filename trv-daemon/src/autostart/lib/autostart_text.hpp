// The texts of the daemon's autostart: the desktop autostart entry, the systemd user unit and the
// lines it keeps in niri's and Hyprland's configuration, each quoting the program path the way its
// own reader expects. Pure functions over text; the managed block is inserted and removed without
// touching any other byte of the user's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv {

constexpr std::string_view k_niri_autostart_marker = "// torvaline: daemon autostart";
constexpr std::string_view k_hyprland_autostart_marker = "# torvaline: daemon autostart";
constexpr std::string_view k_project_page = "https://code.torvaline.org/torvaline/torvaline";

// True when the path needs no quoting anywhere: ASCII letters, digits and "/._-+:@" only.
bool is_plain_program_path(std::string_view path);
// Control characters cannot be written into any of the files: no autostart text exists for them.
bool has_control_characters(std::string_view path);

// "[Desktop Entry]" … "Exec=<path> --hidden" …, quoted by the Desktop Entry rules.
std::string autostart_entry_text(std::string_view path);
// The user unit; none when systemd would refuse the path as an executable (it holds ', " or \).
std::optional<std::string> systemd_unit_text(std::string_view path);
// spawn-at-startup "<path>" "--hidden" (a KDL string).
std::string niri_autostart_line(std::string_view path);
// exec-once = <path> --hidden (Hyprland hands it to /bin/sh -c; "#" starts a comment there).
std::string hyprland_autostart_line(std::string_view path);

// The text with every managed line removed: the marker comments with the line each guards, and older
// unmarked "spawn-at-startup"/"exec-once" lines that start this daemon. Kept lines keep their exact
// bytes (line endings, encoding); none when nothing was removed.
std::optional<std::string> strip_autostart_lines(std::string_view text);
// niri: the managed block (marker, line, an empty line) before the rest of the file.
std::string insert_niri_autostart(std::string_view stripped, std::string_view path);
// Hyprland: the managed block (marker, line) after the rest of the file.
std::string insert_hyprland_autostart(std::string_view stripped, std::string_view path);

}  // namespace trv
