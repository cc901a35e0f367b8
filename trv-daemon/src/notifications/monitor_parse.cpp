/*
 * Rebuilds Notify calls from the text lines of dbus-monitor. MonitorParser::feed sorts the lines:
 * a header starts or ends a call, a matching reply marks it as replied, and other lines go to
 * read_argument; while a quoted value is open, continue_string takes the lines instead. A call is
 * complete only when something else follows, so feed returns the previous call on the line that
 * ends it, and finish hands out the last one. Parsing removes one level of backslashes;
 * unescape_monitor_string resolves escapes in the strings later.
 */
#include "notifications/monitor_parse.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace trv {

namespace {

// The lead byte gives the character's length, so trim sees a whole character and not a fragment of
// one. substr shortens a sequence cut off at the end of the text.
bool is_space_at(std::string_view text, size_t at)
{
    size_t length = 1;
    auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xC0)
        length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return trim(text.substr(at, length)).empty();
}

// Leading white space stays, so an indented line cannot pass for a header in feed. The pointer
// arithmetic relies on trim returning a view into the same text.
std::string_view trim_end(std::string_view text)
{
    std::string_view trimmed = trim(text);
    if (trimmed.empty())
        return {};
    return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

// One level of backslashes consumed; stops at an unescaped quotation mark when `quote_ends`.
// Returns where the value closed (the index after the quote), or nothing when the text ran out.
std::optional<size_t> collect(std::string_view text, std::string& out, bool quote_ends)
{
    // For a\"b" with quote_ends the output is a"b and the result is 5, the index after the closing
    // quote. A single backslash at the very end adds nothing.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[++i];
        } else if (text[i] == '"' && quote_ends) {
            return i + 1;
        } else if (text[i] != '\\') {
            out += text[i];
        }
    }
    return std::nullopt;
}

template<typename Number>
std::optional<Number> parse_number(std::string_view text)
{
    text = trim(text);
    auto value = parse_unsigned_decimal(text);
    // Too large a value is refused, not cut down: "byte 300" yields nothing for uint8_t instead of
    // 44.
    if (!value || *value > std::numeric_limits<Number>::max())
        return std::nullopt;
    return static_cast<Number>(*value);
}

}  // namespace

std::optional<MonitoredNotify> MonitorParser::feed(std::string_view raw)
{
    // This test must come first: inside an open value even a line that looks like a header is
    // text, and the untrimmed line keeps its white space.
    if (m_open_string) {
        continue_string(raw);
        return std::nullopt;
    }
    std::string_view line = trim_end(raw);
    if (line.empty())
        return std::nullopt;
    if (line.starts_with("method call")) {
        // finish moves the old call out before a new one can take its place. Calls to other
        // members end the current call too.
        auto finished = finish();
        if (line.find("member=Notify") != std::string_view::npos)
            m_call = MonitoredNotify { .serial = parse_monitor_field(line, "serial=").value_or("") };
        return finished;
    }
    if (!m_call)
        return std::nullopt;
    if (line.starts_with("method return")) {
        // A reply without this field is an empty optional, which does not equal the serial even
        // when that is an empty string.
        if (parse_monitor_field(line, "reply_serial=") == m_call->serial)
            m_call->replied = true;
        return std::nullopt;
    }
    if (line.starts_with("signal "))
        return finish();
    read_argument(trim(line));
    return std::nullopt;
}

std::optional<MonitoredNotify> MonitorParser::finish()
{
    // A value still open is dropped, while the strings completed before it stay in the call. The
    // exchange empties m_call, so collecting() turns false; a plain move would leave the optional
    // engaged.
    m_open_string.reset();
    return std::exchange(m_call, std::nullopt);
}

void MonitorParser::read_argument(std::string_view arg)
{
    auto keep = [this](std::string value) {
        if (m_call->strings.size() < k_monitored_strings_limit)
            m_call->strings.push_back(std::move(value));
    };
    if (arg.starts_with("string ")) {
        size_t quote = arg.find('"');
        if (quote == std::string_view::npos || quote + 1 == arg.size())
            return;
        std::string value;
        if (collect(arg.substr(quote + 1), value, true))
            keep(std::move(value));
        else
            m_open_string = std::move(value);  // the value holds a line feed: it goes on on the next line
        return;
    }
    if (arg.starts_with("uint32 ")) {
        auto number = parse_number<uint64_t>(arg.substr(7));
        // A uint32 before the reply belongs to the call's own arguments, so a number counts as the
        // id only after the matching reply, and only until a nonzero one is set.
        if (number && m_call->replied && m_call->id == 0)
            m_call->id = *number;
        return;
    }
    // Hint values are variants: "variant             byte 2".
    if (arg.starts_with("variant ") || arg.starts_with("variant\t"))
        arg = trim(arg.substr(7));
    if (arg.starts_with("byte ")) {
        auto number = parse_number<uint8_t>(arg.substr(5));
        // The byte counts only while the last kept string is the key: string "urgency" followed by
        // "variant byte 2" sets 2.
        if (number && !m_call->strings.empty() && m_call->strings.back() == "urgency")
            m_call->urgency = *number;
    }
}

// A continued value ends on the first line whose last character is an unescaped quotation mark.
void MonitorParser::continue_string(std::string_view line)
{
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    std::string& value = *m_open_string;
    // Puts back the line feed that splitting the output into lines took away.
    value += '\n';
    size_t backslashes = 0;
    // An odd number of backslashes before the last quote escapes it: a\" goes on, while a\\"
    // closes, since its two backslashes form a pair.
    while (backslashes + 1 < line.size() && line[line.size() - 2 - backslashes] == '\\')
        ++backslashes;
    bool closes = line.ends_with('"') && backslashes % 2 == 0;
    // Quotes inside the line don't end the value here; only the last character was tested for
    // that.
    collect(closes ? line.substr(0, line.size() - 1) : line, value, false);
    if (closes) {
        if (m_call && m_call->strings.size() < k_monitored_strings_limit)
            m_call->strings.push_back(std::move(value));
        m_open_string.reset();
    }
}

std::optional<std::string> parse_monitor_field(std::string_view line, std::string_view key)
{
    size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    size_t start = at + key.size();
    size_t end = start;
    while (end < line.size() && line[end] != ',' && line[end] != ';' && !is_space_at(line, end))
        ++end;
    return std::string(line.substr(start, end - start));
}

std::string unescape_monitor_string(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
            continue;
        }
        if (++i == text.size()) {
            bytes += '\\';
            break;
        }
        char ch = text[i];
        if (ch >= '0' && ch <= '7') {
            unsigned value = 0;
            size_t digits = 0;
            // Takes up to three octal digits: "\101" is 64 + 1 = 65, "A". The loop stops after the
            // last digit, so the index steps back once for the outer loop's own increment.
            for (; digits < 3 && i < text.size() && text[i] >= '0' && text[i] <= '7'; ++digits, ++i)
                value = value * 8 + static_cast<unsigned>(text[i] - '0');
            --i;
            bytes += static_cast<char>(value & 0xFF);
            continue;
        }
        switch (ch) {
        case 'n': bytes += '\n'; break;
        case 'r': bytes += '\r'; break;
        case 't': bytes += '\t'; break;
        default: bytes += ch; break;  // backslash, quotes and any other character stand for themselves
        }
    }
    // Bytes are checked only once all are gathered, because a character may come as several
    // escapes: "\303\251" is the two bytes of "é".
    return utf8_lossy(bytes);
}

// Capping before doubling sets the ceiling: 8 gives 16, and 16 is cut to 10 and gives 20.
unsigned next_monitor_delay(unsigned delay_s) { return 2 * std::min(delay_s, 10u); }

}  // namespace trv
