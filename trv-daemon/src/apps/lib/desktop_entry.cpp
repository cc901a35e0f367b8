/*
 * Parses desktop entry text and interprets its values. Parsing walks the lines, applies the keys
 * of the main group and unescapes the text values, leaving Exec as one string. Splitting that
 * string into words is a separate, later step, so backslashes in a command pass through two rounds
 * of decoding. The remaining functions derive an id, a source label and an icon reference from
 * names and paths, without touching the disk.
 */
#include "apps/lib/desktop_entry.hpp"

#include "trv/text.hpp"

namespace trv {

namespace {

constexpr std::string_view k_main_group = "[Desktop Entry]";
constexpr std::string_view k_desktop_suffix = ".desktop";
// Letters that disappear together with the percent sign before them; "%%" is handled apart.
constexpr std::string_view k_field_codes = "fFuUdDnNickvm";

bool is_true(std::string_view value) { return ascii_lower(value) == "true"; }

bool is_ascii_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\v' || ch == '\f' || ch == '\r'; }

std::string first_word(std::string_view value)
{
    size_t start = 0;
    while (start < value.size() && is_ascii_blank(value[start]))
        ++start;
    size_t end = start;
    while (end < value.size() && !is_ascii_blank(value[end]))
        ++end;
    return std::string(value.substr(start, end - start));
}

// The extension as a path library names it: the text after the last dot, unless the dot is the first
// character or the name is "..".
std::optional<std::string_view> file_extension(std::string_view file_name)
{
    size_t dot = file_name.rfind('.');
    if (file_name == ".." || dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return file_name.substr(dot + 1);
}

// Applies one key of the main group; false rejects the whole file.
bool apply_key(DesktopEntry& entry, std::string_view key, std::string_view value, const ProgramFinder& find_program)
{
    // Keys are compared whole, so a localized "Name[de]" matches nothing and leaves the plain name
    // alone.
    if (key == "Name") {
        entry.name = unescape_desktop_value(value);
    } else if (key == "Comment") {
        entry.comment = unescape_desktop_value(value);
    } else if (key == "Exec") {
        entry.exec = unescape_desktop_value(value);
    } else if (key == "Icon") {
        entry.icon = unescape_desktop_value(value);
    } else if (key == "Type") {
        return ascii_lower(value) == "application";
    } else if (key == "TryExec") {
        // Only the first word is looked up, and a blank TryExec sets no condition.
        std::string program = first_word(value);
        return program.empty() || find_program(program);
    } else if (key == "Terminal") {
        // Once true this stays true, even if a later line says false. The hidden flag below works
        // the same way, and either of its two keys can set it.
        entry.terminal = entry.terminal || is_true(value);
    } else if (key == "NoDisplay" || key == "Hidden") {
        entry.hidden = entry.hidden || is_true(value);
    } else if (key == "Categories") {
        entry.categories = std::string(value);
    }
    return true;
}

}  // namespace

std::optional<DesktopEntry> parse_desktop_entry(std::string_view text, const ProgramFinder& find_program)
{
    DesktopEntry entry;
    bool in_main_group = false;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        line = trim(line);
        if (line.starts_with('[')) {
            // Any other group header switches key reading off until the main header appears again.
            in_main_group = line == k_main_group;
            continue;
        }
        // The first equals sign divides the line, so "Exec=env A=1 x" keeps "env A=1 x" as its
        // value.
        size_t equals = line.find('=');
        if (!in_main_group || equals == std::string_view::npos)
            continue;
        if (!apply_key(entry, trim(line.substr(0, equals)), trim(line.substr(equals + 1)), find_program))
            return std::nullopt;
    }
    // Missing keys are no reason to reject: text without a main group gives an entry with empty
    // fields, which the caller has to check.
    return entry;
}

std::string unescape_desktop_value(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // Steps onto the escaped character; a lone backslash at the end has none, and the check
        // prevents a read past the text.
        if (++i == text.size())
            break;
        switch (text[i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        default: out += text[i]; break;
        }
    }
    return out;
}

// Runs once over the characters, collecting a word until an unquoted blank. For example, foo "a
// b"c %U 50%% becomes the three words foo, a bc and 50%.
std::vector<std::string> split_exec_command(std::string_view command_line)
{
    std::vector<std::string> words;
    std::string word;
    bool in_quotes = false;
    bool quote_seen = false;
    auto end_word = [&] {
        if (!word.empty() || quote_seen)
            words.push_back(std::move(word));
        word.clear();
        in_quotes = false;
        quote_seen = false;
    };
    for (size_t i = 0; i < command_line.size(); ++i) {
        char ch = command_line[i];
        if ((ch == ' ' || ch == '\t') && !in_quotes) {
            end_word();
        } else if (ch == '"') {
            in_quotes = !in_quotes;
            // Quotes toggle a state without ending the word, so quoted and plain pieces that touch
            // are joined.
            quote_seen = true;
        } else if (ch == '\\' && in_quotes) {
            if (i + 1 < command_line.size())
                word += command_line[++i];
        } else if (ch == '%' && i + 1 < command_line.size()) {
            char next = command_line[i + 1];
            if (next == '%') {
                word += '%';
                ++i;
            } else if (k_field_codes.find(next) != std::string_view::npos) {
                ++i;
            } else {
                // An unknown code keeps its percent sign, and its letter is added on the next
                // round.
                word += '%';
            }
        } else {
            word += ch;
        }
    }
    // The last word has no blank after it and must be ended here, which also accepts a quote left
    // open.
    end_word();
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    return words;
}

std::optional<std::string> desktop_id_from_file_name(std::string_view file_name)
{
    if (file_extension(file_name) != std::optional<std::string_view>("desktop") || !is_valid_utf8(file_name))
        return std::nullopt;
    // "a.desktop.desktop" becomes "a", while ".desktop.desktop" is stripped to nothing and refused
    // below.
    while (file_name.ends_with(k_desktop_suffix))
        file_name.remove_suffix(k_desktop_suffix.size());
    if (file_name.empty())
        return std::nullopt;
    return std::string(file_name);
}

std::string desktop_entry_source(const std::filesystem::path& file, std::string_view categories)
{
    std::string source = file.parent_path().parent_path().filename().string();
    // A file in "/applications" has the root as its folder's parent, whose file name is empty, so
    // the fallback word is used.
    if (source.empty() || source == "." || source == ".." || !is_valid_utf8(source))
        source = "applications";
    if (!categories.empty())
        source += " · " + std::string(categories.substr(0, categories.find(';')));
    return source;
}

IconReference parse_icon_value(std::string_view value)
{
    value = trim(value);
    if (value.empty())
        return {};
    if (value.starts_with('/')) {
        std::string_view file_name = value.substr(value.rfind('/') + 1);
        std::string extension = ascii_lower(file_extension(file_name).value_or(""));
        if (extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "webp")
            return { IconReference::Kind::Path, std::string(value) };
        // An absolute path of another type, such as "/x/a.svg", gives no icon and is not retried
        // as a name.
        return {};
    }
    size_t slash = value.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? value : value.substr(slash + 1);
    // The icon search appends extensions itself, so "x.png" left as it is would be looked up as
    // "x.png.png". Other endings stay part of the name.
    while (name.ends_with(".png"))
        name.remove_suffix(4);
    if (name.empty())
        return {};
    return { IconReference::Kind::Name, std::string(name) };
}

}  // namespace trv
