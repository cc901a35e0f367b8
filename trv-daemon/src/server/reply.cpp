#include "server/reply.hpp"

#include "trv/json_writer.hpp"
#include "trv/text.hpp"

#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace trv {

namespace {

using Json = nlohmann::json;

constexpr size_t k_max_token_echo = 40;  // bytes of the faulty token quoted back in a parse error

// Walks the body for nlohmann's reader and records how far it has read, so faults that only the SAX
// handler sees (depth, repeated keys) can name a line and column like the parser's own messages.
class TrackingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    TrackingIterator(const char* at, const char** progress) : m_at(at), m_progress(progress) {}

    reference operator*() const { return *m_at; }
    TrackingIterator& operator++()
    {
        ++m_at;
        *m_progress = m_at;
        return *this;
    }
    TrackingIterator operator++(int)
    {
        auto before = *this;
        ++*this;
        return before;
    }
    bool operator==(const TrackingIterator& other) const { return m_at == other.m_at; }

private:
    const char* m_at;
    const char** m_progress;
};

// nlohmann's DOM builder plus the two limits it lacks: nesting depth and (on request) repeated keys.
class StrictSax {
public:
    StrictSax(Json& result, DuplicateKeys duplicates, std::string_view text, const char* const& progress)
        : m_dom(result, false), m_duplicates(duplicates), m_text(text), m_progress(progress)
    {
    }

    const std::string& error() const { return m_error; }

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) { return m_dom.number_float(value, text); }
    bool string(Json::string_t& value) { return m_dom.string(value); }
    bool binary(Json::binary_t& value) { return m_dom.binary(value); }

    bool start_object(size_t count) { return enter() && m_dom.start_object(count); }
    bool start_array(size_t count) { return enter() && m_dom.start_array(count); }
    bool end_object()
    {
        m_keys.pop_back();
        return m_dom.end_object();
    }
    bool end_array()
    {
        m_keys.pop_back();
        return m_dom.end_array();
    }

    bool key(Json::string_t& name)
    {
        if (m_duplicates == DuplicateKeys::Refuse && !m_keys.back().insert(name).second) {
            std::string quoted;
            json_escape_str(quoted, name);
            return fail("duplicate key " + quoted);
        }
        return m_dom.key(name);
    }

    bool parse_error(size_t, const std::string& last_token, const nlohmann::detail::exception& fault)
    {
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest names line and column.
        std::string_view text = fault.what();
        if (text.starts_with("[json.exception.")) {
            auto end = text.find("] ");
            if (end != std::string_view::npos)
                text.remove_prefix(end + 2);
        }
        m_error = std::string(text);
        shorten_echoed_token(last_token);
        return false;
    }

private:
    bool enter()
    {
        if (m_keys.size() >= k_max_json_depth)
            return fail("nesting deeper than " + std::to_string(k_max_json_depth) + " levels");
        m_keys.emplace_back();
        return true;
    }

    // The parser quotes the token it stopped in, which can be a whole 2 MiB string; the client gets its
    // last few characters, where the fault is.
    void shorten_echoed_token(const std::string& token)
    {
        if (token.size() <= k_max_token_echo)
            return;
        auto quoted = "last read: '" + token + "'";
        auto at = m_error.find(quoted);
        if (at == std::string::npos)
            return;
        size_t cut = token.size() - k_max_token_echo;
        while (cut < token.size() && (static_cast<unsigned char>(token[cut]) & 0xC0) == 0x80)
            ++cut;
        m_error.replace(at, quoted.size(), "last read: '…" + token.substr(cut) + "'");
    }

    bool fail(const std::string& what)
    {
        auto consumed = static_cast<size_t>(m_progress - m_text.data());
        auto before = m_text.substr(0, consumed);
        size_t line = 1;
        for (char ch : before)
            line += ch == '\n' ? 1 : 0;
        auto line_start = before.rfind('\n');
        size_t column = line_start == std::string_view::npos ? consumed : consumed - line_start - 1;
        m_error = "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
        return false;
    }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    DuplicateKeys m_duplicates;
    std::string_view m_text;
    const char* const& m_progress;
    std::vector<std::set<std::string>> m_keys;  // one per open container; arrays keep theirs empty
    std::string m_error;
};

std::string decode_query_value(std::string_view raw)
{
    std::string bytes;
    bytes.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        char ch = raw[i];
        if (ch == '+') {
            bytes += ' ';
        } else if (ch == '%' && i + 2 < raw.size() && hex_digit_value(raw[i + 1]) >= 0 && hex_digit_value(raw[i + 2]) >= 0) {
            bytes += static_cast<char>(hex_digit_value(raw[i + 1]) * 16 + hex_digit_value(raw[i + 2]));
            i += 2;
        } else {
            bytes += ch;
        }
    }
    return utf8_lossy(bytes);
}

HttpReply json_reply(unsigned status, std::string body)
{
    return HttpReply {
        .status = status,
        .headers = {
            { "Content-Type", "application/json; charset=utf-8" },
            { "Access-Control-Allow-Origin", "*" },
            { "Cache-Control", "no-store" },
        },
        .body = std::move(body),
    };
}

}  // namespace

Result<Json> parse_json_body(std::string_view bytes, DuplicateKeys duplicates)
{
    if (!is_valid_utf8(bytes))
        return make_error("stream did not contain valid UTF-8");
    Json result;
    const char* progress = bytes.data();
    StrictSax sax(result, duplicates, bytes, progress);
    try {
        TrackingIterator first(bytes.data(), &progress);
        TrackingIterator last(bytes.data() + bytes.size(), &progress);
        if (!Json::sax_parse(first, last, &sax))
            return make_error("JSON: " + sax.error());
    } catch (const std::exception& fault) {
        return make_error(std::string("JSON: ") + fault.what());
    }
    return result;
}

Result<Json> read_body(HttpRequest& request, DuplicateKeys duplicates)
{
    std::string bytes;
    if (request.read_body_bytes)
        bytes = TRY(request.read_body_bytes(k_max_json_body));
    return parse_json_body(bytes, duplicates);
}

std::optional<std::string> query_param(std::string_view query, std::string_view key)
{
    size_t start = 0;
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        auto segment = query.substr(start, end - start);
        auto equals = segment.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        if (segment.substr(0, equals) == key)
            return decode_query_value(segment.substr(equals + 1));
        start = end + 1;
    }
    return std::nullopt;
}

std::optional<uint64_t> query_int(std::string_view query, std::string_view key)
{
    auto text = query_param(query, key);
    if (!text)
        return std::nullopt;
    return parse_unsigned_decimal(*text);
}

HttpReply respond_json(std::string record_json)
{
    if (record_json.empty())
        record_json = "{}";
    return json_reply(200, std::move(record_json));
}

HttpReply respond_json_value(unsigned status, const Json& value)
{
    std::string body;
    try {
        body = dump_json(value);
    } catch (const std::exception&) {
        body = "{}";
    }
    return json_reply(status, std::move(body));
}

HttpReply respond_error(unsigned status, std::string_view message)
{
    return respond_json_value(status, Json { { "error", std::string(message) } });
}

HttpReply respond_bytes(std::string content_type, std::string bytes)
{
    return HttpReply {
        .status = 200,
        .headers = {
            { "Content-Type", std::move(content_type) },
            { "Cache-Control", "no-store" },
        },
        .body = std::move(bytes),
    };
}

std::string mime_from_bytes(std::string_view bytes)
{
    const std::string octets = "application/octet-stream";
    if (bytes.size() < 2)
        return octets;
    bool jpeg = bytes.starts_with("\xFF\xD8");
    if (bytes.size() < 4)
        return jpeg ? "image/jpeg" : octets;
    if (bytes.starts_with("\x89PNG"))
        return "image/png";
    if (jpeg)
        return "image/jpeg";
    if (bytes.starts_with("GIF8"))
        return "image/gif";
    if (bytes.size() >= 13 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return octets;
}

}  // namespace trv
