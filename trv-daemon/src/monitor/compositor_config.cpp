/*
 * Formats an output's settings for sway, Hyprland and niri and merges them into the text of an
 * existing configuration. sway and Hyprland share one line-by-line rewrite and differ only in the
 * test that recognises the output's line. niri's settings span several lines, so there the old
 * block is located by its braces and cut out by position. The functions keep no state and return
 * new text.
 */
#include "monitor/compositor_config.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <functional>
#include <optional>

namespace trv {

namespace {

// Works out the leading space from where trim's result begins inside the text: for "  ab " it
// begins at 2, so "ab " is returned with its trailing space kept. This needs trim to return a view
// into the same buffer.
std::string_view trim_start(std::string_view text)
{
    std::string_view trimmed = trim(text);
    return text.substr(static_cast<size_t>(trimmed.data() - text.data()));
}

using LineMatch = std::function<bool(std::string_view line)>;

// Lines A, old1, B, old2 become A, new, B: the new line takes the place of the first match, so the
// order of the file is kept. A line appended by one call is matched by the next, which then adds
// no second marker.
std::string rewrite_lines(std::string_view text, std::string_view line, const LineMatch& matches)
{
    std::string result;
    bool replaced = false;
    for (std::string_view current : split_lines(text)) {
        if (!matches(current)) {
            result.append(current).push_back('\n');
        } else if (!replaced) {
            result.append(line).push_back('\n');
            replaced = true;
        }
    }
    if (!replaced)
        result.append(k_config_marker).append("\n").append(line).append("\n");
    return result;
}

// Where the block that opens at `open` (a "{") closes, skipping "//" comments and quoted strings.
std::optional<size_t> block_end(std::string_view text, size_t open)
{
    // The brace at `open` raises the depth to 1, so the block closes at the "}" met at depth 1; in
    // "{ a { } }" that is the last one.
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // A comment without a line break runs to the end of the text, so no closing brace can
            // follow.
            size_t line_end = text.find('\n', i);
            if (line_end == std::string_view::npos)
                return std::nullopt;
            i = line_end;
        } else if (c == '"') {
            // Braces inside quotes are passed over, and a backslash skips the next character so
            // that an escaped quote does not end the string.
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
            }
        } else if (c == '{') {
            ++depth;
        } else if (c == '}') {
            if (depth == 1)
                return i;
            --depth;
        }
    }
    return std::nullopt;
}

}  // namespace

std::string sway_output_line(std::string_view name, uint32_t width, uint32_t height, uint32_t fps, int32_t x, int32_t y)
{
    // The rate is raised to at least 30: 15 fps is written as "@30Hz".
    return "output " + std::string(name) + " mode " + std::to_string(width) + "x" + std::to_string(height) + "@"
        + std::to_string(std::max<uint32_t>(fps, 30)) + "Hz position " + std::to_string(x) + " " + std::to_string(y) + " scale 1";
}

std::string hyprland_layout_line(std::string_view name, uint32_t width, uint32_t height, uint32_t fps, int32_t x, int32_t y)
{
    return std::string(name) + "," + std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(fps) + ","
        + std::to_string(x) + "x" + std::to_string(y) + ",1";
}

std::string niri_output_block(std::string_view name, std::string_view mode, int32_t x, int32_t y)
{
    return "output \"" + std::string(name) + "\" {\n    mode \"" + std::string(mode) + "\"\n    scale 1.0\n    position x="
        + std::to_string(x) + " y=" + std::to_string(y) + "\n}";
}

std::string rewrite_sway_config(std::string_view text, std::string_view name, std::string_view line)
{
    return rewrite_lines(text, line, [name](std::string_view current) {
        current = trim_start(current);
        if (!current.starts_with("output "))
            return false;
        std::string_view rest = trim_start(current.substr(7));
        if (!rest.starts_with(name))
            return false;
        // The name must be followed by white space or the end of the line. Otherwise "HDMI-A-1"
        // would also match a line for "HDMI-A-10", where "0" is left over.
        std::string_view after = rest.substr(name.size());
        return after.empty() || trim_start(after).size() != after.size();
    });
}

std::string rewrite_hyprland_config(std::string_view text, std::string_view name, std::string_view line)
{
    return rewrite_lines(text, line, [name](std::string_view current) {
        current = trim_start(current);
        if (!current.starts_with("monitor="))
            return false;
        // Compares the whole field up to the first comma, so "monitor= DP-1 ,1920x1080" matches
        // DP-1 but not DP-10. Without a comma the rest of the line is the name.
        std::string_view rest = current.substr(8);
        return trim(rest.substr(0, rest.find(','))) == name;
    });
}

std::string rewrite_niri_config(std::string_view text, std::string_view name, std::string_view block)
{
    // The closing quote is part of the search, which keeps "DP-1" from matching "DP-10".
    std::string head = "output \"" + std::string(name) + "\"";
    size_t start = text.find(head);
    if (start != std::string_view::npos) {
        size_t open = text.find('{', start + head.size());
        std::optional<size_t> end = open == std::string_view::npos ? std::nullopt : block_end(text, open);
        // Everything outside the old block stays as it was, including the line break after its
        // closing brace.
        if (end)
            return std::string(text.substr(0, start)).append(block).append(text.substr(*end + 1));
    }
    // Reached when the output has no entry or its block never closes. A missing final line break
    // is added first, then an empty line; empty text gets just the block.
    std::string result(text);
    if (!result.empty()) {
        if (!result.ends_with('\n'))
            result.push_back('\n');
        result.push_back('\n');
    }
    return result.append(block).append("\n");
}

}  // namespace trv
