// The API's request and reply as plain values, free of any socket: a route is a function from HttpRequest
// to HttpReply, so routes are tested with make_test_request and the listener alone does the I/O.
// A request belongs to the one thread that answers it; nothing here is shared between threads.
#pragma once

#include "trv/result.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;               // "GET", "POST", ... or any other token, as sent
    std::string target;               // the URL as sent: path and query
    std::optional<std::string> peer;  // peer IP as text ("192.168.1.20", "::1"); nothing when unknown
    HttpHeaders headers;              // in the order received, names as sent
    // Reads the body from where the previous call stopped until it ends or `limit` bytes were read;
    // bytes beyond the limit stay unread. Valid only while the handler runs. An empty body reads as "".
    std::function<Result<std::string>(size_t limit)> read_body_bytes;

    // The value of the first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    // The target up to the first "?" (all of it when there is none), and what follows that "?".
    std::string_view path() const;
    std::string_view query() const;
};

// Hands chunks of a streamed body to the connection; false once the peer is gone, and then the
// streamer should stop. An empty chunk writes nothing.
using ChunkSink = std::function<bool(std::string_view chunk)>;

struct HttpReply {
    unsigned status = 200;
    // Sent exactly in this order; the server adds only the framing (Content-Length or chunked coding)
    // and "Connection: close" when it will close. Framing headers given here are dropped.
    HttpHeaders headers;
    std::string body;
    // When set, the body is produced by this call instead (sent chunked, without a length); it returns
    // when it is done or the sink refused a chunk. `body` is then ignored.
    std::function<void(const ChunkSink& write_chunk)> stream;

    std::optional<std::string_view> header(std::string_view name) const;
};

using HttpHandler = std::function<HttpReply(HttpRequest&)>;

// A request for tests: the body is served from the string through read_body_bytes.
HttpRequest make_test_request(std::string method, std::string target, std::string body = {},
    std::optional<std::string> peer = std::string("127.0.0.1"), HttpHeaders headers = {});

// Drains a streamed reply into one text (the body itself when the reply is not streamed).
std::string collect_reply_body(const HttpReply& reply);

}  // namespace trv
