/*
 * Looks up a digest in the text of a checksum list; comparing it with a file is left to the
 * caller. sha256_for_name trims the lines and finds the right one, and sha256_hex_word accepts its
 * first word only as 64 hex digits.
 */
#include "trv/text.hpp"
#include "update/lib/update.hpp"

namespace trv {

namespace {

std::optional<std::string> sha256_hex_word(std::string_view word)
{
    if (word.size() != 64)
        return std::nullopt;
    for (char ch : word)
        if (hex_digit_value(ch) < 0)
            return std::nullopt;
    return ascii_lower(word);
}

}  // namespace

std::optional<std::string> sha256_for_name(std::string_view sums, std::string_view name)
{
    std::vector<std::string_view> lines = split_lines(sums);
    std::vector<std::string_view> used;
    for (std::string_view line : lines)
        if (!trim(line).empty())
            used.push_back(trim(line));
    // A list with two or more non-empty lines is ambiguous without a name and gives nothing.
    if (name.empty())
        return used.size() == 1 ? sha256_hex_word(used[0]) : std::nullopt;
    for (std::string_view line : used) {
        size_t gap = line.find_first_of(" \t");
        if (gap == std::string_view::npos)
            continue;
        std::string_view file = trim(line.substr(gap));
        if (file.starts_with('*'))
            file.remove_prefix(1);
        if (file.starts_with("./"))
            file.remove_prefix(2);
        // The first line with the name decides, even if its digest is malformed.
        if (file == name)
            return sha256_hex_word(line.substr(0, gap));
    }
    return std::nullopt;
}

}  // namespace trv
