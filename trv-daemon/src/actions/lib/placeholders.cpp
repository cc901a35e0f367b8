/*
 * Turns addon settings into template variables and fills them into shell commands.
 * render_shell_template walks the command byte by byte, tracking which kind of quotes it is in,
 * and quotes each value for that state. The state is carried from one byte to the next, so the
 * command has to be read from its start.
 */
#include "actions/lib/placeholders.hpp"

#include "trv/json_writer.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

enum class Quoting { None, Single, Double };

// Outside quotes the value it's becomes 'it'\''s'; inside single quotes only the middle part
// changes, as the surrounding quotes belong to the command.
std::string quoted_for(std::string_view value, Quoting quoting)
{
    std::string out;
    if (quoting == Quoting::None)
        out += '\'';
    for (char ch : value) {
        if (quoting == Quoting::Double && (ch == '$' || ch == '`' || ch == '"' || ch == '\\'))
            out += '\\';
        if (quoting != Quoting::Double && ch == '\'')
            out += "'\\'";
        out += ch;
    }
    if (quoting == Quoting::None)
        out += '\'';
    return out;
}

// The same placeholder names as render_template: non-empty, at most 64 bytes, no "{" or line feed.
std::optional<std::string_view> placeholder_at(std::string_view text, size_t open)
{
    size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view name = text.substr(open + 1, close - open - 1);
    if (name.empty() || name.size() > 64 || name.find_first_of("{\n") != std::string_view::npos)
        return std::nullopt;
    return name;
}

// How the shell reads `ch` in the present quoting: the quoting after it, and whether it escapes the next byte.
Quoting step_quoting(Quoting quoting, char ch, bool& escapes)
{
    escapes = ch == '\\' && quoting != Quoting::Single;
    if (quoting == Quoting::None && ch == '\'')
        return Quoting::Single;
    if (quoting == Quoting::None && ch == '"')
        return Quoting::Double;
    if ((quoting == Quoting::Single && ch == '\'') || (quoting == Quoting::Double && ch == '"'))
        return Quoting::None;
    return quoting;
}

}  // namespace

TemplateVars placeholder_map(const AddonSettings& settings)
{
    TemplateVars vars;
    for (const auto& [key, value] : settings) {
        std::string text = value.is_null() ? std::string() : value.is_string() ? value.get<std::string>() : dump_json(value);
        // Copied under the prefixed name first, because the next line moves the text away.
        vars["settings." + key] = text;
        vars[key] = std::move(text);
    }
    return vars;
}

std::string render_shell_template(std::string_view command, const TemplateVars& vars)
{
    std::string out;
    Quoting quoting = Quoting::None;
    for (size_t at = 0; at < command.size(); ++at) {
        char ch = command[at];
        if (ch == '{') {
            auto name = placeholder_at(command, at);
            // An unknown or malformed name falls through, and only its "{" is copied; the bytes
            // after it are scanned as usual, so quotes among them still change the state.
            auto found = name ? vars.find(*name) : vars.end();
            if (found != vars.end()) {
                // The value bypasses step_quoting: it closes any quote it opens, so the state
                // after it is unchanged, and braces inside it are not expanded again.
                out += quoted_for(found->second, quoting);
                // Lands on the "}", which the loop's own increment then passes: for "{ab}" at 0
                // this gives 3, and scanning resumes at 4.
                at += name->size() + 1;
                continue;
            }
        }
        bool escapes = false;
        quoting = step_quoting(quoting, ch, escapes);
        out += ch;
        // The byte after a backslash is copied without being examined, so \" does not end a quoted
        // part and \{ does not start a placeholder.
        if (escapes && at + 1 < command.size())
            out += command[++at];
    }
    return out;
}

}  // namespace trv
