// Desktop entry files (".desktop"): the keys of their "[Desktop Entry]" group that make an application
// launchable, the string unescaping, the Exec command line split into words, the desktop id taken from
// a file name, and where an Icon value points. Pure functions over text; any thread may call them.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct DesktopEntry {
    std::string name;     // unescaped
    std::string comment;  // unescaped
    std::string exec;     // unescaped command line, not yet split
    std::string icon;     // unescaped
    std::string categories;
    bool terminal = false;
    bool hidden = false;  // NoDisplay=true or Hidden=true
};

// Whether the program a TryExec key names can be run (found on PATH or an existing file).
using ProgramFinder = std::function<bool(const std::string& program)>;

// The entry's keys, or nothing when the file is rejected: a Type other than Application, or a TryExec
// program that `find_program` does not find. Lines outside "[Desktop Entry]" and unknown or localized
// keys are ignored; a key given twice keeps its last value.
std::optional<DesktopEntry> parse_desktop_entry(std::string_view text, const ProgramFinder& find_program);

// "\s" "\n" "\t" "\r" "\\" become their characters, a backslash before anything else is dropped, and a
// backslash at the very end disappears.
std::string unescape_desktop_value(std::string_view text);

// The Exec command line as words: blanks split outside double quotes, a backslash inside quotes makes
// the next character plain, "%%" is "%", field codes (%u, %F, ...) are dropped, and empty words removed.
std::vector<std::string> split_exec_command(std::string_view command_line);

// The desktop id of a file name ending in ".desktop" (every such ending removed), or nothing for any
// other name, a name that is not UTF-8, or an empty id.
std::optional<std::string> desktop_id_from_file_name(std::string_view file_name);

// Where the entry lives: the last component of its application folder's parent ("share" for
// /usr/share/applications/x.desktop, "applications" when there is none), then " · " and the first
// category when there are categories.
std::string desktop_entry_source(const std::filesystem::path& file, std::string_view categories);

// What an Icon value asks for: an image file by absolute path (PNG, JPEG or WebP by its extension, the
// file not checked), an icon name to look up in the icon themes, or nothing.
struct IconReference {
    enum class Kind { None, Path, Name };
    Kind kind = Kind::None;
    std::string text;  // the path, or the bare name without folders and ".png" endings
};
IconReference parse_icon_value(std::string_view value);

}  // namespace trv
