/*
 * Turns notification markup into plain text in one pass from left to right. strip_markup copies
 * ordinary bytes itself, hands each "&" to read_reference and each complete "<...>" to append_tag,
 * and all of them append to one output string. Output is not read again, so the "<" that "&lt;"
 * gives cannot open a tag. References that don't decode and a "<" without ">" stay in the text as
 * written.
 */
#include "notifications/markup.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <array>

namespace trv {

namespace {

// A reference name longer than this is no reference: a stray "&" never makes the reader scan far.
constexpr size_t k_reference_name_limit = 16;

// append_tag lower-cases the name before it looks here, so entries must be in lower case. br and
// img are missing because append_tag tests them first.
constexpr std::array<std::string_view, 11> k_dropped_tags = { "a", "b", "i", "p", "u", "em", "tt", "big", "span", "small", "strong" };

std::optional<uint32_t> parse_code(std::string_view digits, int base)
{
    // One leading plus sign is accepted, so "+65" gives 65; a plus sign alone leaves no digits and
    // fails.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char ch : digits) {
        int digit = base == 16 ? hex_digit_value(ch) : (ch >= '0' && ch <= '9' ? ch - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        // Testing after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot overflow however many digits follow.
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::string_view character_at(std::string_view text, size_t at)
{
    return text.substr(at, utf8_sequence_length(static_cast<unsigned char>(text[at])));
}

// The whole character that ends right before text[at].
std::string_view character_before(std::string_view text, size_t at)
{
    // Needs at > 0, or the subtraction wraps. The loop steps back over at most three continuation
    // bytes, enough for the longest UTF-8 character.
    size_t start = at - 1;
    while (start > 0 && at - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
        --start;
    return text.substr(start, at - start);
}

bool is_white_space(std::string_view character) { return !character.empty() && trim(character).empty(); }

// Reads the reference that starts at text[at] == '&'; appends its result and returns where reading goes on.
size_t read_reference(std::string& out, std::string_view text, size_t at)
{
    size_t pos = at + 1;
    while (pos < text.size()) {
        std::string_view ch = character_at(text, pos);
        if (ch == ";") {
            std::string_view name = text.substr(at + 1, pos - at - 1);
            // The name lies between "&" and ";". When it doesn't decode, both marks are copied
            // along with it.
            if (auto decoded = decode_entities(name))
                out += *decoded;
            else
                out.append(text.substr(at, pos - at + 1));
            return pos + 1;
        }
        // The ";" was tested first, so a name of exactly 16 bytes can still be closed. The
        // character that stops the scan is left for the caller: in "a & b" only "&" is appended
        // here and reading goes on at the space.
        if (pos - at - 1 >= k_reference_name_limit || is_white_space(ch)) {
            out.append(text.substr(at, pos - at));
            return pos;
        }
        pos += ch.size();
    }
    out.append(text.substr(at));
    return text.size();
}

void append_decoded(std::string& out, std::string_view text)
{
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == '&') {
            pos = read_reference(out, text, pos);
        } else {
            out += text[pos];
            ++pos;
        }
    }
}

// The alt text of an img tag, found in the tag text as written.
void append_img_alt(std::string& out, std::string_view tag)
{
    // "alt" counts only at the start or after white space, so the one inside "data-alt" is passed
    // over. When no "=" or no quote follows, the search resumes one byte further on.
    for (size_t found = tag.find("alt"); found != std::string_view::npos; found = tag.find("alt", found + 1)) {
        if (found > 0 && !is_white_space(character_before(tag, found)))
            continue;
        size_t pos = found + 3;
        auto skip_space = [&] {
            while (pos < tag.size() && is_white_space(character_at(tag, pos)))
                pos += character_at(tag, pos).size();
        };
        skip_space();
        if (pos >= tag.size() || tag[pos] != '=')
            continue;
        ++pos;
        skip_space();
        if (pos >= tag.size())
            return;
        char quote = tag[pos];
        if (quote != '"' && quote != '\'')
            continue;
        size_t close = tag.find(quote, pos + 1);
        // Without a closing quote there is no value to take, and later occurrences are not tried.
        if (close == std::string_view::npos)
            return;
        append_decoded(out, tag.substr(pos + 1, close - pos - 1));
        return;
    }
}

void append_tag(std::string& out, std::string_view tag)
{
    // Leading slashes are skipped, so opening and closing tags share one name; the name also ends
    // at a slash, so "br", "br/" and "br /" are all "br".
    size_t start = tag.find_first_not_of('/');
    std::string_view rest = start == std::string_view::npos ? std::string_view() : tag.substr(start);
    size_t end = 0;
    while (end < rest.size() && rest[end] != '/' && !is_white_space(character_at(rest, end)))
        end += character_at(rest, end).size();
    std::string name = ascii_lower(rest.substr(0, end));
    if (name == "br") {
        out += '\n';
    } else if (name == "img") {
        append_img_alt(out, tag);
    } else if (name.empty() || std::find(k_dropped_tags.begin(), k_dropped_tags.end(), name) == k_dropped_tags.end()) {
        out += '<';
        out.append(tag);
        out += '>';
    }
}

}  // namespace

std::optional<std::string> decode_entities(std::string_view name)
{
    constexpr std::pair<std::string_view, std::string_view> k_named[] = {
        { "lt", "<" }, { "gt", ">" }, { "amp", "&" }, { "quot", "\"" }, { "apos", "'" }, { "nbsp", "\u00A0" },
    };
    for (auto [key, value] : k_named) {
        if (name == key)
            return std::string(value);
    }
    if (!name.starts_with('#'))
        return std::nullopt;
    name.remove_prefix(1);
    // For "#x41" the digits are "41" in base 16, which is 65 and gives "A".
    bool hex = name.starts_with('x') || name.starts_with('X');
    auto code = hex ? parse_code(name.substr(1), 16) : parse_code(name, 10);
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form; refusing them makes
    // read_reference keep the reference as written.
    if (!code || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF))
        return std::nullopt;
    std::string out;
    append_utf8(out, *code);
    return out;
}

std::string strip_markup(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
        char ch = text[pos];
        if (ch == '&') {
            pos = read_reference(out, text, pos);
        } else if (ch == '<') {
            size_t close = text.find('>', pos + 1);
            // The rest is copied raw, so references after an unclosed "<" are not decoded either.
            if (close == std::string_view::npos) {
                out.append(text.substr(pos));
                break;
            }
            append_tag(out, text.substr(pos + 1, close - pos - 1));
            pos = close + 1;
        } else {
            out += ch;
            ++pos;
        }
    }
    return out;
}

}  // namespace trv
