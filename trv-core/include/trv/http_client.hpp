// A small blocking HTTP client over libcurl: GET and POST, http and https only, a time limit on every call,
// redirects followed (at most 5) unless the caller refuses them, the body streamed to the caller or
// collected up to a cap. Every call owns its own handle (CurlEasy), so any thread may call it; calls that
// name one HttpShare reuse its connections, DNS answers and TLS sessions (the share locks itself).
#pragma once

#include "trv/result.hpp"
#include "trv/version.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trv {

// Plain http sends everything readable by anyone on the way, so by default it is allowed only to this
// computer's own loopback addresses; https is always allowed.
enum class PlainHttp { LoopbackOnly, Allowed };

// Refuse: a redirect comes back as the reply it is (a 3xx status), nothing further is requested.
enum class Redirects { Follow, Refuse };

constexpr uint64_t k_default_body_limit = 10 * 1024 * 1024;

// A connection pool shared by the calls that name it; safe to use from several threads at once.
class HttpShare;
std::shared_ptr<HttpShare> make_http_share();

struct HttpGet {
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent { k_user_agent };
    std::chrono::milliseconds timeout { 30'000 };  // the whole transfer
    std::chrono::milliseconds connect_timeout { 10'000 };
    uint64_t body_limit = k_default_body_limit;  // bytes; http_get only
    PlainHttp plain_http = PlainHttp::LoopbackOnly;
    Redirects redirects = Redirects::Follow;
    std::shared_ptr<HttpShare> share;  // none: a connection of the call's own
};

struct HttpPost {
    std::string url;
    std::string body;
    std::string content_type;
    std::vector<std::string> headers;  // "Name: value"
    std::string user_agent { k_user_agent };
    std::chrono::milliseconds timeout { 30'000 };  // the whole transfer
    std::chrono::milliseconds connect_timeout { 10'000 };
    uint64_t body_limit = k_default_body_limit;  // bytes of the reply
    PlainHttp plain_http = PlainHttp::LoopbackOnly;
    std::shared_ptr<HttpShare> share;
};

struct HttpHead {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // of the final response, in arrival order

    // The first header of that name (ASCII case ignored), its value trimmed.
    std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpStreamHandlers {
    // Called once with the final response's status and headers, before any body byte (also for an
    // empty body). Returning false stops the transfer.
    std::function<bool(const HttpHead&)> on_head;
    // Called per chunk of at most 64 KiB. Returning false stops the transfer.
    std::function<bool(std::string_view chunk)> on_body;
};

enum class HttpEnd {
    Complete,
    StoppedByHandler,
    // The server closed the connection before the length it announced; the bytes so far were delivered.
    ClosedEarly,
};

struct HttpStreamResult {
    HttpHead head;
    HttpEnd end = HttpEnd::Complete;
    std::string closed_early_text;  // libcurl's words for ClosedEarly
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;        // at most body_limit bytes
    bool truncated = false;  // the server sent more than body_limit; the transfer was stopped there
};

// A request of any method. The header lines go out in their order; a body is sent when present (with
// no Content-Type unless a header line gives one). HEAD asks for no reply body.
struct HttpCall {
    std::string method = "GET";
    std::string url;
    std::vector<std::string> headers;  // "Name: value"; "Name;" sends an empty value
    std::optional<std::string> body;
    std::string user_agent { k_user_agent };
    std::chrono::milliseconds timeout { 30'000 };  // the whole call, redirects and the body included
    std::chrono::milliseconds connect_timeout { 10'000 };
    uint64_t body_limit = k_default_body_limit;  // bytes of the reply
    PlainHttp plain_http = PlainHttp::LoopbackOnly;
    long max_redirects = 5;
};

// The final reply. A body over body_limit, or one that broke off or ran out of time after the status
// came, is not collected: body_error says why.
struct HttpCallResult {
    long status = 0;
    std::string body;
    std::optional<std::string> body_error;
};

// Failures before a status arrived (refused address, connection, TLS, redirects, time) are error texts.
Result<HttpCallResult> http_call(const HttpCall& call);

// True for 127.0.0.0/8, ::1 (bracketed or not) and "localhost" (ASCII case ignored).
bool is_loopback_host(std::string_view host);

// Refuses an address libcurl cannot parse, a scheme other than http and https, and plain http to a
// host that is not loopback under PlainHttp::LoopbackOnly. Called by both requests before anything is sent.
Result<void> check_request_url(std::string_view url, PlainHttp plain_http);

// Transport failures, refused addresses included, are error texts; an HTTP status is not a failure.
Result<HttpStreamResult> http_get_stream(const HttpGet& request, const HttpStreamHandlers& handlers);

// The whole body in memory, up to request.body_limit. A connection closed early is a failure here.
Result<HttpResponse> http_get(const HttpGet& request);
// Sends the body with its Content-Type and collects the reply as http_get does. A redirect answered with
// 301, 302 or 303 is followed with GET, as browsers do.
Result<HttpResponse> http_post(const HttpPost& request);

}  // namespace trv
