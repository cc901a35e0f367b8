/*
 * Holds the fixed tables of components and package managers, and the text and byte checks used
 * around installing them. The functions work only on their arguments and these constant tables, so
 * they share no changing state and need no call order. Help text passes through lossy UTF-8
 * conversion before it is searched or shortened, so damaged output can still be quoted in an
 * error.
 */
#include "install/lib/components.hpp"

#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

// Fields are id, name, purpose, hint, program and needs_root. The program can differ from the id:
// krfb is detected through krfb-virtualmonitor. The id doubles as the package name given to the
// manager.
constexpr ComponentRow k_components[] = {
    { "viiper", "VIIPER", "Виртуальные USB-геймпады и клавиатура/мышь для ПК", "Скачивается с github.com/Alia5/VIIPER", "", false },
    { "usbip", "usbip", "Подключение виртуальных USB-устройств", "Пакет usbip / usbip-utils", "usbip", true },
    { "grim", "grim", "Снимки Wayland-экрана для трансляции", "Пакет grim", "grim", true },
    { "ffmpeg", "ffmpeg", "Трансляция X11/Windows и сжатие кадров", "Пакет ffmpeg", "ffmpeg", true },
    { "ydotool", "ydotool", "Управление мышью на Wayland", "Пакет ydotool + user-сервис ydotoold", "ydotool", true },
    { "wtype", "wtype", "Ввод текста на Wayland", "Пакет wtype", "wtype", true },
    { "krfb", "krfb", "Виртуальный монитор KDE Plasma", "Пакет krfb", "krfb-virtualmonitor", true },
};

// The flags make each manager go ahead without asking for confirmation, since the job has nobody
// to answer a prompt.
const PackageManager k_managers[] = {
    { "pacman", "pacman", { "-S", "--needed", "--noconfirm" } },
    { "apt", "apt-get", { "install", "-y" } },
    { "dnf", "dnf", { "install", "-y" } },
    { "zypper", "zypper", { "--non-interactive", "install" } },
};

std::string first_non_blank_line(std::string_view text)
{
    for (auto line : split_lines(text)) {
        if (!trim(line).empty())
            return trim_copy(line);
    }
    return "";
}

bool is_hex_digest(std::string_view word)
{
    return word.size() == 64 && std::all_of(word.begin(), word.end(), [](char ch) { return hex_digit_value(ch) >= 0; });
}

}  // namespace

std::span<const ComponentRow> component_table() { return k_components; }

bool is_package_component(std::string_view id)
{
    return id != "viiper" && std::any_of(std::begin(k_components), std::end(k_components), [&](const auto& row) { return row.id == id; });
}

std::string first_line_shortened(std::string_view text)
{
    std::string line = first_non_blank_line(utf8_lossy(text));
    // A line of 160 characters is kept whole. One of 161 is cut to 159 plus the ellipsis, which
    // makes 160 again.
    if (utf8_length(line) <= 160)
        return line;
    // Cut after 159 characters, counted as UTF-8 sequences (continuation bytes are 10xxxxxx).
    size_t kept = 0;
    size_t at = 0;
    while (at < line.size() && kept < 159) {
        // Steps over a lead byte and then its continuation bytes, so the cut never splits a
        // character: a two-byte letter moves `at` by 2 and `kept` by 1.
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80)
            ++at;
        ++kept;
    }
    return line.substr(0, at) + "…";
}

Result<std::string> viiper_version_from_help(const HelpRun& run)
{
    // Standard error is quoted first, and standard output only when standard error has no
    // non-blank line.
    if (run.signaled || run.exit_code != 0) {
        std::string line = first_line_shortened(run.err);
        if (line.empty())
            line = first_line_shortened(run.out);
        std::string code = run.signaled ? "остановлен сигналом" : "код " + std::to_string(run.exit_code);
        return make_error("справка не открылась (" + code + "): " + line);
    }
    std::string out = utf8_lossy(run.out);
    // A zero exit code is not enough, because another program of the same name could also answer
    // --help. The name is matched in any letter case.
    if (ascii_lower(out).find("viiper") == std::string::npos)
        return make_error("это не VIIPER: " + first_line_shortened(out));
    for (auto line : split_lines(out)) {
        std::string_view text = trim(line);
        // The label is 8 bytes long, so "  Version: 1.2" gives "1.2". A label with nothing after
        // it gives an empty version, not an error.
        if (text.starts_with("Version:"))
            return trim_copy(text.substr(8));
    }
    return std::string();
}

std::span<const PackageManager> package_managers() { return k_managers; }

std::vector<std::string> package_install_args(const PackageManager& manager, const std::vector<std::string>& packages)
{
    std::vector<std::string> args(manager.args.begin(), manager.args.end());
    args.insert(args.end(), packages.begin(), packages.end());
    return args;
}

std::optional<std::string> expected_sha256(std::string_view sums_text, std::string_view file_name)
{
    for (auto line : split_lines(sums_text)) {
        if (line.find(file_name) == std::string_view::npos)
            continue;
        auto words = split_whitespace(line);
        // A malformed digest on the first matching line ends the search; later lines are not
        // tried.
        if (words.empty() || !is_hex_digest(words.front()))
            return std::nullopt;
        return ascii_lower(words.front());
    }
    return std::nullopt;
}

// The 20 bytes reach just past e_machine at offsets 18 and 19. The magic is written as two
// literals because the E of ELF would otherwise be read as part of the hex escape.
bool is_elf_x86_64(std::string_view header)
{
    // e_ident: magic, 64-bit class, little-endian; e_type executable (2) or shared (3); e_machine 62.
    if (header.size() < 20 || !header.starts_with("\x7f" "ELF") || header[4] != 2 || header[5] != 1)
        return false;
    auto byte = [&](size_t at) { return static_cast<unsigned char>(header[at]); };
    // The low byte comes first, so bytes 3E 00 at offset 18 give 62.
    unsigned type = byte(16) | (byte(17) << 8);
    unsigned machine = byte(18) | (byte(19) << 8);
    return (type == 2 || type == 3) && machine == 62;
}

std::string askpass_script()
{
    // sudo passes its prompt as the first argument and reads the password from standard output. If
    // kdialog is missing or is cancelled, zenity gets its turn, and `exec` makes zenity's exit
    // status the script's own. With neither available the script fails.
    return "#!/bin/sh\n"
           "# sudo askpass for torvaline: the desktop's own password box.\n"
           "title=torvaline\n"
           "if command -v kdialog >/dev/null 2>&1; then\n"
           "    if password=$(kdialog --password \"$1\" --title \"$title\"); then\n"
           "        printf '%s\\n' \"$password\"\n"
           "        exit 0\n"
           "    fi\n"
           "fi\n"
           "if command -v zenity >/dev/null 2>&1; then\n"
           "    exec zenity --password --title \"$title\"\n"
           "fi\n"
           "exit 1\n";
}

}  // namespace trv
