// How routes read requests and shape replies: the capped, strict JSON body reader, the query readers and
// the JSON / error / bytes replies with their fixed headers. Stateless; any request thread calls them.
#pragma once

#include "trv/json_list.hpp"
#include "server/http_types.hpp"
#include "trv/json_reader.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_max_json_body = 2'097'152;  // bytes; the rest of a longer body stays unread
// Reads at most k_max_json_body bytes of the body and parses them as one JSON document (white space
// around it allowed, no byte-order mark). Errors: the body read's own text, "stream did not contain
// valid UTF-8", or "JSON: " and the parser's description with its line and column.
Result<nlohmann::json> read_body(HttpRequest& request, DuplicateKeys duplicates = DuplicateKeys::Keep);
// The same rules applied to a text already in hand.
Result<nlohmann::json> parse_json_body(std::string_view bytes, DuplicateKeys duplicates = DuplicateKeys::Keep);

// The decoded value of the first "key=value" segment of the query (the text after "?") whose key is
// exactly `key`; the search stops at the first segment without "=". "+" is a space, "%XX" a byte, and the
// result is read as UTF-8 with invalid sequences replaced by U+FFFD.
std::optional<std::string> query_param(std::string_view query, std::string_view key);
// query_param read as an unsigned 64-bit decimal: an optional "+", then digits only.
std::optional<uint64_t> query_int(std::string_view query, std::string_view key);

// Status 200 with a record already written as compact JSON (JsonWriter); empty text, the sign of a
// failed serialisation, is sent as "{}".
HttpReply respond_json(std::string record_json);
// A generic value, keys in ascending byte order at every level; "{}" if it cannot be serialised.
HttpReply respond_json_value(unsigned status, const nlohmann::json& value);
// {"error": message} with the given status.
HttpReply respond_error(unsigned status, std::string_view message);
// Status 200, the bytes unchanged, Content-Type then Cache-Control "no-store".
HttpReply respond_bytes(std::string content_type, std::string bytes);

// The image type named by the body's first bytes (PNG, JPEG, GIF, WebP), else "application/octet-stream".
std::string mime_from_bytes(std::string_view bytes);

// A reply record (anything with a write_json) or a list of them, as respond_json with status 200.
template<typename Record>
HttpReply respond_record(const Record& record)
{
    JsonWriter writer;
    write_json(writer, record);
    return respond_json(writer.take());
}

template<typename Records>
HttpReply respond_list(const Records& records)
{
    JsonWriter writer;
    write_json_list(writer, records);
    return respond_json(writer.take());
}

}  // namespace trv
