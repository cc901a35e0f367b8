/*
 * Turns query strings and JSON bodies into values for the routes, and values or raw bytes into
 * replies. A query is split on its raw separators first and percent-decoded second, so an encoded
 * "&" or "=" stays inside its value. JSON replies, errors included, end in one helper that fixes
 * their headers, while byte replies build their own. No state is kept between calls.
 */
#include "server/reply.hpp"

#include "trv/image.hpp"
#include "trv/json_writer.hpp"
#include "trv/text.hpp"

#include <exception>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

using Json = nlohmann::json;

// "a%2Bb+c" becomes "a+b c"; a "%" without two hex digits after it is kept as it stands.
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
    // UTF-8 repair waits until all bytes are joined, because one character may span several
    // escapes: "%D0%B6" is two bytes of a single letter.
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
    return parse_json(bytes, JsonReadOptions { .duplicates = duplicates });
}

Result<Json> read_body(HttpRequest& request, DuplicateKeys duplicates)
{
    std::string bytes;
    // A request without a reader is parsed as empty text; a failed read returns its error before
    // any parsing.
    if (request.read_body_bytes)
        bytes = TRY(request.read_body_bytes(k_max_json_body));
    return parse_json_body(bytes, duplicates);
}

std::optional<std::string> query_param(std::string_view query, std::string_view key)
{
    size_t start = 0;
    // After "a=1&" start equals the size, so one last empty segment is examined, and having no "="
    // it ends the search.
    while (start <= query.size()) {
        auto end = query.find('&', start);
        if (end == std::string_view::npos)
            end = query.size();
        auto segment = query.substr(start, end - start);
        auto equals = segment.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        // The key is compared undecoded, and only the first "=" splits the segment: "t=a=b" gives
        // "a=b".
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
    // A literal "+" is already a space here; a plus sign reaches the parser only when sent as
    // "%2B".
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
        // The status is kept, so an error reply whose text cannot be serialised still reports its
        // code.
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
    switch (picture_type(bytes)) {
    case PictureType::Png: return "image/png";
    case PictureType::Jpeg: return "image/jpeg";
    case PictureType::Gif: return "image/gif";
    case PictureType::Webp: return "image/webp";
    case PictureType::Unknown: break;
    }
    return "application/octet-stream";
}

}  // namespace trv
