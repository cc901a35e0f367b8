#include "trv/text.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>

namespace trv {

namespace {

bool is_unicode_space(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is invalid.
size_t decode_at(std::string_view text, size_t i, uint32_t& out)
{
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        out = b0;
        return 1;
    }
    size_t len;
    uint32_t c;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > text.size())
        return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    out = c;
    return len;
}

}  // namespace

void append_utf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

size_t utf8_sequence_length(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::string_view trim(std::string_view text)
{
    size_t start = 0;
    while (start < text.size()) {
        uint32_t c = 0;
        size_t len = decode_at(text, start, c);
        if (len == 0 || !is_unicode_space(c))
            break;
        start += len;
    }
    size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last character.
        size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4)
            --begin;
        uint32_t c = 0;
        size_t len = decode_at(text, begin, c);
        if (len != end - begin || !is_unicode_space(c))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::vector<std::string_view> split_whitespace(std::string_view text)
{
    std::vector<std::string_view> words;
    size_t i = 0;
    size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        uint32_t c = 0;
        size_t len = decode_at(text, i, c);
        bool space = len != 0 && is_unicode_space(c);
        if (len == 0)
            len = 1;
        if (space && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
        } else if (!space && word_start == std::string_view::npos) {
            word_start = i;
        }
        i += len;
    }
    if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start));
    return words;
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string trim_copy(std::string_view text) { return std::string(trim(text)); }

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string unicode_lower(std::string_view text)
{
    // Made once and never freed: the locale object is shared read-only by every thread.
    static locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!utf8 || !is_valid_utf8(text))
        return ascii_lower(text);
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t code = 0;
        i += decode_at(text, i, code);
        if (code < 0x80)
            out += static_cast<char>(code >= 'A' && code <= 'Z' ? code + 32 : code);
        else
            append_utf8(out, static_cast<uint32_t>(::towlower_l(static_cast<wint_t>(code), utf8)));
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes)
{
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        size_t len = decode_at(bytes, i, c);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t c = 0;
        size_t len = decode_at(bytes, i, c);
        if (len == 0) {
            out += "\xEF\xBF\xBD";
            // Skip the maximal invalid prefix: the lead byte and any continuation bytes that follow it.
            ++i;
            while (i < bytes.size() && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80
                && decode_at(bytes, i, c) == 0)
                ++i;
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

size_t utf8_length(std::string_view text)
{
    size_t count = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80)
            ++count;
    return count;
}

std::string ellipsize(std::string_view text, size_t max_chars)
{
    if (max_chars == 0)
        return {};
    size_t seen = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            continue;
        if (seen == max_chars) {
            // More than max_chars: keep max_chars - 1 and the ellipsis. Only the kept part is scanned.
            size_t cut = at - 1;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            return std::string(text.substr(0, cut)) + "\u2026";
        }
        ++seen;
    }
    return std::string(text);
}

std::string log_text(std::string_view text)
{
    // Each byte becomes one character or more, so this many bytes already hold more characters than
    // are kept: the rest of a huge text is never copied.
    constexpr size_t k_bytes_read = 4 * k_log_text_chars + 4;
    std::string escaped;
    for (unsigned char ch : text.substr(0, k_bytes_read)) {
        if (ch < 0x20 || ch == 0x7f) {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", ch);
            escaped += code;
        } else {
            escaped += static_cast<char>(ch);
        }
    }
    return ellipsize(utf8_lossy(escaped), k_log_text_chars);
}

int hex_digit_value(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

std::optional<uint64_t> parse_unsigned_decimal(std::string_view text)
{
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    uint64_t number = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9')
            return std::nullopt;
        auto digit = static_cast<uint64_t>(ch - '0');
        if (number > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        number = number * 10 + digit;
    }
    return number;
}

std::string system_error_text(int error_number)
{
    char buffer[256];
    const char* message = strerror_r(error_number, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    size_t end = max_bytes;
    // Back over continuation bytes to the start of the sequence the cut would split.
    for (size_t step = 0; step < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++step)
        --end;
    return text.substr(0, end);
}

std::string byte_size_text(uint64_t bytes)
{
    char text[48];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f KB", double(bytes) / 1024);
    else
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / (1024 * 1024));
    return text;
}


}  // namespace trv
