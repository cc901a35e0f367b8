#include "autostart/lib/autostart_text.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <vector>

namespace trv {

namespace {

bool is_plain_char(char ch)
{
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
        || std::string_view("/._-+:@").find(ch) != std::string_view::npos;
}

// Double quotes around the text, with a backslash before each character of `escaped`.
std::string double_quoted(std::string_view text, std::string_view escaped)
{
    std::string out = "\"";
    for (char ch : text) {
        if (escaped.find(ch) != std::string_view::npos)
            out += '\\';
        out += ch;
    }
    return out + "\"";
}

std::string replace_all(std::string text, std::string_view from, std::string_view to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The Exec value: the argument quoted for the entry's command line (backslash before ", `, $ and \),
// then every backslash doubled because the value itself is an escaped string, and "%" doubled
// because it starts a field code.
std::string desktop_exec_program(std::string_view path)
{
    if (is_plain_program_path(path))
        return std::string(path);
    std::string quoted = double_quoted(path, "\"`$\\");
    return replace_all(replace_all(quoted, "\\", "\\\\"), "%", "%%");
}

// systemd: "\"" and "\\" are escapes inside quotes and "%" starts a specifier. The program path
// is never searched for variables, so a "$" stays as it is ("$$" there would name another file).
std::string systemd_exec_program(std::string_view path)
{
    if (is_plain_program_path(path))
        return std::string(path);
    return replace_all(double_quoted(path, "\"\\"), "%", "%%");
}

// Hyprland runs the line through /bin/sh -c: single quotes keep every byte literal for the shell,
// and "##" is how Hyprland's own parser keeps a "#".
std::string hyprland_exec_program(std::string_view path)
{
    if (is_plain_program_path(path))
        return std::string(path);
    std::string quoted = "'" + replace_all(std::string(path), "'", "'\\''") + "'";
    return replace_all(quoted, "#", "##");
}

// One line of a file as it stands: its text without the terminator, and the terminator ("\n",
// "\r\n" or nothing for a last line without one).
struct RawLine {
    std::string_view text;
    std::string_view end;
};

std::vector<RawLine> raw_lines(std::string_view text)
{
    std::vector<RawLine> lines;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view whole = text.substr(0, newline == std::string_view::npos ? text.size() : newline + 1);
        text.remove_prefix(whole.size());
        std::string_view body = whole;
        std::string_view end;
        if (body.ends_with('\n')) {
            size_t cut = body.ends_with("\r\n") ? 2 : 1;
            end = body.substr(body.size() - cut);
            body.remove_suffix(cut);
        }
        lines.push_back({ body, end });
    }
    return lines;
}

bool is_blank(std::string_view line) { return trim(line).empty(); }

bool is_marker(std::string_view line)
{
    std::string_view text = trim(line);
    return text == k_niri_autostart_marker || text == k_hyprland_autostart_marker;
}

// A line an older version wrote without a marker.
bool is_legacy_line(std::string_view line)
{
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return false;
    std::string_view text = line.substr(start);
    if (!text.starts_with("spawn-at-startup") && !text.starts_with("exec-once"))
        return false;
    return text.find("trv-daemon") != std::string_view::npos || text.find("torvaline") != std::string_view::npos
        || text.find("trv_deck") != std::string_view::npos;
}

// The line break the file already uses, so an inserted block matches it.
std::string_view line_break_of(std::string_view text)
{
    size_t newline = text.find('\n');
    return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n" : "\n";
}

}  // namespace

bool is_plain_program_path(std::string_view path)
{
    return !path.empty() && std::all_of(path.begin(), path.end(), is_plain_char);
}

bool has_control_characters(std::string_view path)
{
    return std::any_of(path.begin(), path.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; });
}

std::string autostart_entry_text(std::string_view path)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=torvaline daemon\n"
           "Comment=torvaline daemon in the background\n"
           "Exec=" + desktop_exec_program(path) + " --hidden\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n"
           "X-torvaline-autostart=1\n";
}

std::optional<std::string> systemd_unit_text(std::string_view path)
{
    if (path.find_first_of("'\"\\") != std::string_view::npos)
        return std::nullopt;
    return "[Unit]\n"
           "Description=torvaline daemon\n"
           "Documentation=" + std::string(k_project_page) + "\n"
           "PartOf=graphical-session.target\n"
           "After=graphical-session.target\n"
           "\n"
           "[Service]\n"
           "Type=simple\n"
           "ExecStart=" + systemd_exec_program(path) + " --hidden\n"
           "Restart=on-failure\n"
           "RestartSec=2\n"
           "Environment=TRV_BACKTRACE=full\n"
           "\n"
           "[Install]\n"
           "WantedBy=graphical-session.target\n";
}

std::string niri_autostart_line(std::string_view path)
{
    return "spawn-at-startup " + double_quoted(path, "\"\\") + " \"--hidden\"";
}

std::string hyprland_autostart_line(std::string_view path)
{
    return "exec-once = " + hyprland_exec_program(path) + " --hidden";
}

std::optional<std::string> strip_autostart_lines(std::string_view text)
{
    auto lines = raw_lines(text);
    std::vector<RawLine> kept;
    bool removed = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_legacy_line(lines[i].text)) {
            removed = true;
            continue;
        }
        if (!is_marker(lines[i].text)) {
            kept.push_back(lines[i]);
            continue;
        }
        removed = true;
        // The marker guards the next non-blank line; the blank line the niri block puts after it goes too.
        size_t next = i + 1;
        while (next < lines.size() && is_blank(lines[next].text))
            ++next;
        if (next < lines.size())
            ++next;
        bool niri = trim(lines[i].text) == k_niri_autostart_marker;
        if (niri && next == i + 2 && next < lines.size() && lines[next].text.empty())
            ++next;
        // A block that ended the file without a final line break took the break before it with it.
        if (next >= lines.size() && lines.back().end.empty() && !kept.empty())
            kept.back().end = {};
        i = next - 1;
    }
    if (!removed)
        return std::nullopt;
    std::string out;
    for (const auto& line : kept) {
        out += line.text;
        out += line.end;
    }
    return out;
}

std::string insert_niri_autostart(std::string_view stripped, std::string_view path)
{
    std::string_view br = line_break_of(stripped);
    std::string out = std::string(k_niri_autostart_marker) + std::string(br) + niri_autostart_line(path) + std::string(br) + std::string(br);
    return out + std::string(stripped);
}

std::string insert_hyprland_autostart(std::string_view stripped, std::string_view path)
{
    std::string_view br = line_break_of(stripped);
    std::string out(stripped);
    std::string block = std::string(k_hyprland_autostart_marker) + std::string(br) + hyprland_autostart_line(path);
    if (out.empty() || out.ends_with('\n'))
        return out + block + std::string(br);
    // No final line break: the block keeps the file's way of ending, so taking it out restores the file.
    return out + std::string(br) + block;
}

}  // namespace trv
