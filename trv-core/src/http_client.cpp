/*
 * Runs blocking HTTP requests over libcurl, either streaming the body to handlers or collecting it
 * up to a limit. The public calls pack their arguments into a CallSpec and go through perform,
 * which checks the address, sets up a fresh easy handle and runs it. During the run, libcurl calls
 * back into one Transfer: header lines gather there, the head goes to the handler once, before the
 * first body chunk, and a handler that returns false ends the transfer. Plain http may be limited
 * to loopback hosts, a rule applied to the first address and again to each redirect target. An
 * HttpShare lets separate calls reuse connections, DNS results and TLS sessions.
 */
#include "trv/http_client.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <mutex>
#include <netinet/in.h>

namespace trv {

namespace {

constexpr long k_max_redirects = 5;
constexpr long k_chunk_size = 64 * 1024;

// Owns one easy handle and frees it on every way out of perform. The handle is null when libcurl
// could not create it, so get() must be checked before use.
class CurlEasy {
public:
    CurlEasy() : m_handle(curl_easy_init()) {}
    ~CurlEasy()
    {
        if (m_handle)
            curl_easy_cleanup(m_handle);
    }
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;
    CURL* get() const { return m_handle; }

private:
    CURL* m_handle;
};

// Owns the header lines of one request. libcurl keeps only the pointer given to
// CURLOPT_HTTPHEADER, so this object has to outlive the transfer.
class CurlHeaderList {
public:
    CurlHeaderList() = default;
    ~CurlHeaderList() { curl_slist_free_all(m_list); }
    CurlHeaderList(const CurlHeaderList&) = delete;
    CurlHeaderList& operator=(const CurlHeaderList&) = delete;
    bool append(const std::string& line)
    {
        // A failed append returns null and leaves the old list as it was. Storing the result
        // straight into m_list would lose that list and leak it.
        curl_slist* grown = curl_slist_append(m_list, line.c_str());
        if (!grown)
            return false;
        m_list = grown;
        return true;
    }
    curl_slist* get() const { return m_list; }

private:
    curl_slist* m_list = nullptr;
};

class CurlUrl {
public:
    CurlUrl() : m_handle(curl_url()) {}
    ~CurlUrl() { curl_url_cleanup(m_handle); }
    CurlUrl(const CurlUrl&) = delete;
    CurlUrl& operator=(const CurlUrl&) = delete;
    CURLU* get() const { return m_handle; }

    // The text from curl_url_get belongs to the caller and needs curl_free, so it is copied into a
    // string first. A part that the address lacks comes back as nullopt.
    std::optional<std::string> part(CURLUPart which) const
    {
        char* text = nullptr;
        if (curl_url_get(m_handle, which, &text, 0) != CURLUE_OK || !text)
            return std::nullopt;
        std::string copy(text);
        curl_free(text);
        return copy;
    }

private:
    CURLU* m_handle;
};

// libcurl's global set-up is not safe to race with other threads' first handles.
void init_curl_once()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

// Parses the address with libcurl's own parser, so the host judged here is read by the same rules
// as the one libcurl connects to. The scheme is lowercased before it is compared; anything but
// http and https is refused, and under LoopbackOnly so is http to another host.
Result<UrlParts> inspect_url(std::string_view url, PlainHttp plain_http)
{
    CurlUrl parsed;
    if (!parsed.get() || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK)
        return make_error("неверный адрес: " + std::string(url));
    UrlParts parts { ascii_lower(parsed.part(CURLUPART_SCHEME).value_or("")), parsed.part(CURLUPART_HOST).value_or("") };
    if (parts.scheme != "http" && parts.scheme != "https")
        return make_error("неподдерживаемая схема адреса: " + std::string(url));
    if (parts.scheme == "http" && plain_http == PlainHttp::LoopbackOnly && !is_loopback_host(parts.host))
        return make_error("http без шифрования разрешён только для адресов этого компьютера: " + std::string(url));
    return parts;
}

// State that the libcurl callbacks of one perform call share through their user pointer. It only
// refers to the handle and the handlers, so both must outlive the transfer.
struct Transfer {
    CURL* handle;
    const HttpStreamHandlers& handlers;
    PlainHttp plain_http;
    HttpHead head;
    bool head_delivered = false;
    bool stopped = false;
    std::optional<std::string> refused_redirect;

    // Gives the head to the handler at most once and returns whether to go on. on_body_chunk calls
    // it before passing on any data, and perform calls it after the run for responses that had no
    // body. A missing handler counts as consent.
    bool deliver_head()
    {
        if (head_delivered)
            return true;
        head_delivered = true;
        // The status is read this late because only now is the response known to be the final one
        // and not a redirect being followed.
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &head.status);
        return !handlers.on_head || handlers.on_head(head);
    }
};

// A redirect from a loopback http address may point anywhere; its target obeys the same rule. Called
// once connected, before the request is sent.
int check_before_request(void* user, char*, char*, int, int)
{
    auto& transfer = *static_cast<Transfer*>(user);
    char* effective = nullptr;
    curl_easy_getinfo(transfer.handle, CURLINFO_EFFECTIVE_URL, &effective);
    if (!effective)
        return CURL_PREREQFUNC_OK;
    // After a redirect, the effective address is the new target, which the check at the start of
    // perform never saw. Under LoopbackOnly, a local http address that redirects to plain http on
    // another host is refused here, although the protocol list for redirects lets http through.
    auto checked = inspect_url(effective, transfer.plain_http);
    if (checked.ok())
        return CURL_PREREQFUNC_OK;
    // The abort alone would reach perform as a general curl error, so the exact reason is kept for
    // it.
    transfer.refused_redirect = checked.error();
    return CURL_PREREQFUNC_ABORT;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // Each response in a chain, such as a redirect or an interim 1xx reply, begins with its own
    // status line. Clearing here leaves only the headers of the last response.
    if (line.starts_with("HTTP/")) {
        transfer.head.headers.clear();
        return line.size();
    }
    size_t colon = line.find(':');
    // The split is at the first colon, so a value may hold more of them, as in "Host: name:8080".
    // The blank line that ends the head has no colon and is skipped.
    if (colon != std::string_view::npos)
        transfer.head.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    return line.size();
}

// Returning fewer bytes than were offered makes libcurl abort with a write error. The stopped flag
// lets perform tell such a wanted stop from a real failure.
size_t on_body_chunk(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (!transfer.deliver_head()) {
        transfer.stopped = true;
        return 0;
    }
    std::string_view chunk(data, size * count);
    if (transfer.handlers.on_body && !transfer.handlers.on_body(chunk)) {
        transfer.stopped = true;
        return 0;
    }
    return chunk.size();
}

// Prefers the text in the error buffer, which names the particular cause, and falls back to
// libcurl's general text for the code when the buffer is blank.
std::string curl_error_text(CURLcode code, const char* detail)
{
    std::string text = trim_copy(detail);
    return text.empty() ? std::string(curl_easy_strerror(code)) : text;
}

// What both request kinds hand to one transfer.
struct CallSpec {
    // The references and pointers here borrow from the caller. Temporaries are fine as well, since
    // perform finishes before the calling expression ends.
    const std::string& url;
    const std::vector<std::string>& headers;
    const std::string& user_agent;
    std::chrono::milliseconds timeout;
    std::chrono::milliseconds connect_timeout;
    PlainHttp plain_http;
    HttpShare* share;
    const std::string* post_body;  // none for GET
    Redirects redirects = Redirects::Follow;
    const std::string* method = nullptr;  // a method other than GET for a bodiless call, or than POST
    long max_redirects = k_max_redirects;
};

}  // namespace

// libcurl calls the lock functions with the kind of data it is about to touch; one mutex per kind keeps
// two transfers from touching the same cache at once.
class HttpShare {
public:
    // If libcurl gives no share handle, the object still exists with a null one, and perform then
    // runs the request without sharing.
    HttpShare() : m_handle(curl_share_init())
    {
        if (!m_handle)
            return;
        curl_share_setopt(m_handle, CURLSHOPT_LOCKFUNC, lock);
        curl_share_setopt(m_handle, CURLSHOPT_UNLOCKFUNC, unlock);
        // libcurl hands this pointer back to the lock functions, so the object must keep its
        // address; the deleted copy operations see to that.
        curl_share_setopt(m_handle, CURLSHOPT_USERDATA, this);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(m_handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // libcurl refuses to free a share that an easy handle still uses, so the share must outlive
    // the transfers made with it. During a call, the shared_ptr in the request holds it.
    ~HttpShare()
    {
        if (m_handle)
            curl_share_cleanup(m_handle);
    }
    HttpShare(const HttpShare&) = delete;
    HttpShare& operator=(const HttpShare&) = delete;
    CURLSH* get() const { return m_handle; }

private:
    static std::mutex& mutex_for(void* user, curl_lock_data data)
    {
        auto& self = *static_cast<HttpShare*>(user);
        // The array has one slot for each kind of data, so the remainder leaves a valid kind
        // unchanged and merely keeps the index in range.
        return self.m_mutexes[static_cast<size_t>(data) % std::size(self.m_mutexes)];
    }
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) { mutex_for(user, data).lock(); }
    static void unlock(CURL*, curl_lock_data data, void* user) { mutex_for(user, data).unlock(); }

    CURLSH* m_handle;
    std::mutex m_mutexes[CURL_LOCK_DATA_LAST];
};

std::shared_ptr<HttpShare> make_http_share()
{
    init_curl_once();
    return std::make_shared<HttpShare>();
}

// Names are compared without regard to ASCII case, and the first match wins when a header is
// repeated. The returned view points into this head and is valid only while its headers stay
// unchanged.
std::optional<std::string_view> HttpHead::header(std::string_view name) const
{
    std::string wanted = ascii_lower(name);
    for (const auto& [key, value] : headers) {
        if (ascii_lower(key) == wanted)
            return std::string_view(value);
    }
    return std::nullopt;
}

bool is_loopback_host(std::string_view host)
{
    // An IPv6 host in an address comes in brackets, as in "[::1]", which inet_pton does not
    // accept.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // No name is resolved: apart from "localhost", only literal addresses can count as loopback,
    // even if some other name leads to this computer.
    if (ascii_lower(host) == "localhost")
        return true;
    std::string text(host);
    in_addr v4 {};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6 {};
    return ::inet_pton(AF_INET6, text.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// Lets a caller apply the same address rules as perform without sending anything.
Result<void> check_request_url(std::string_view url, PlainHttp plain_http)
{
    auto parts = inspect_url(url, plain_http);
    if (!parts.ok())
        return parts.take_error();
    return {};
}

namespace {

// Runs one request to its end on the calling thread. A stop by a handler and a connection closed
// early are results with their own end value; a refused address and other curl failures are
// errors.
Result<HttpStreamResult> perform(const CallSpec& request, const HttpStreamHandlers& handlers)
{
    init_curl_once();
    auto parts = TRY(inspect_url(request.url, request.plain_http));
    CurlEasy easy;
    CurlHeaderList header_list;
    if (!easy.get())
        return make_error("не удалось создать HTTP-клиент");
    for (const auto& line : request.headers) {
        if (!header_list.append(line))
            return make_error("не удалось создать HTTP-клиент");
    }
    // Once on https, a redirect may not fall back to plain http.
    const char* redirect_protocols
        = parts.scheme == "https" && request.plain_http == PlainHttp::LoopbackOnly ? "https" : "http,https";

    Transfer transfer { .handle = easy.get(), .handlers = handlers, .plain_http = request.plain_http };
    char detail[CURL_ERROR_SIZE] = {};
    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    if (request.post_body) {
        // libcurl does not copy the body, so the string must live until the transfer ends. The
        // explicit size lets it contain zero bytes.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.post_body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.post_body->size()));
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    // HEAD needs NOBODY: as a mere custom method name it would leave libcurl waiting for a body
    // that never comes. GET and POST need nothing here, because the presence of a body has already
    // chosen between them.
    if (request.method && *request.method == "HEAD")
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    else if (request.method && *request.method != "GET" && *request.method != "POST")
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method->c_str());
    if (request.share && request.share->get())
        curl_easy_setopt(h, CURLOPT_SHARE, request.share->get());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, redirect_protocols);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, request.redirects == Redirects::Follow ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, request.max_redirects);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
    // Keeps libcurl from using signals for its timeouts, which would affect the whole process when
    // several threads make requests.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, k_chunk_size);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body_chunk);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, check_before_request);
    curl_easy_setopt(h, CURLOPT_PREREQDATA, &transfer);
    // This computer's own addresses never go through a proxy taken from the environment.
    if (is_loopback_host(parts.host))
        curl_easy_setopt(h, CURLOPT_NOPROXY, "*");

    CURLcode code = curl_easy_perform(h);
    // This comes before any look at the code, since the abort also sets an error code whose text
    // would hide the real reason.
    if (transfer.refused_redirect)
        return make_error(*transfer.refused_redirect);

    HttpStreamResult result;
    // A stop by a handler shows up as a write error in the code, so the flag has to be tested
    // first.
    if (transfer.stopped) {
        result.end = HttpEnd::StoppedByHandler;
    } else if (code == CURLE_OK || code == CURLE_PARTIAL_FILE) {
        // With an empty body on_body_chunk never ran, so the head is delivered here; if it already
        // was, the call just returns true.
        if (!transfer.deliver_head()) {
            result.end = HttpEnd::StoppedByHandler;
        } else if (code == CURLE_PARTIAL_FILE) {
            result.end = HttpEnd::ClosedEarly;
            result.closed_early_text = curl_error_text(code, detail);
        }
    } else {
        return make_error(curl_error_text(code, detail));
    }
    result.head = std::move(transfer.head);
    return result;
}

// Gathers the body in memory. Reaching the limit is a success marked truncated, while a connection
// closed early is an error and the bytes received so far are dropped.
Result<HttpResponse> collect_body(const CallSpec& request, uint64_t body_limit)
{
    HttpResponse response;
    HttpStreamHandlers handlers {
        .on_head = [](const HttpHead&) { return true; },
        .on_body =
            [&](std::string_view chunk) {
                // The body never grows past the limit, so this cannot wrap. With a limit of 10 and
                // 8 bytes held, a chunk of 5 adds its first 2 bytes and ends the transfer; a chunk
                // of exactly 2 fits and does not count as truncated.
                uint64_t room = body_limit - response.body.size();
                if (chunk.size() > room) {
                    response.body.append(chunk.substr(0, room));
                    response.truncated = true;
                    return false;
                }
                response.body.append(chunk);
                return true;
            },
    };
    auto streamed = TRY(perform(request, handlers));
    if (streamed.end == HttpEnd::ClosedEarly)
        return make_error(streamed.closed_early_text);
    response.status = streamed.head.status;
    response.headers = std::move(streamed.head.headers);
    return response;
}

}  // namespace

// Sends any method, with or without a body, and reports trouble with the response body in
// body_error, apart from a failure of the call itself.
Result<HttpCallResult> http_call(const HttpCall& call)
{
    std::vector<std::string> headers = call.headers;
    if (call.body) {
        // Without a Content-Type line libcurl would add a form type of its own; an empty one sends none.
        bool typed = std::any_of(headers.begin(), headers.end(),
            [](const std::string& line) { return ascii_lower(line).starts_with("content-type:"); });
        if (!typed)
            headers.push_back("Content-Type:");
        headers.push_back("Expect:");
    }
    HttpCallResult result;
    bool status_seen = false;
    HttpStreamHandlers handlers {
        .on_head = [&](const HttpHead&) { return status_seen = true; },
        .on_body =
            [&](std::string_view chunk) {
                // Unlike collect_body, this keeps no part of an oversized body: body_error is set
                // and the bytes gathered so far are cleared at the end.
                if (chunk.size() > call.body_limit - result.body.size()) {
                    result.body_error = "тело ответа больше " + std::to_string(call.body_limit) + " байт";
                    return false;
                }
                result.body.append(chunk);
                return true;
            },
    };
    auto streamed = perform({ call.url, headers, call.user_agent, call.timeout, call.connect_timeout, call.plain_http,
                                nullptr, call.body ? &*call.body : nullptr, Redirects::Follow, &call.method,
                                call.max_redirects },
        handlers);
    if (!streamed.ok()) {
        if (!status_seen)
            return streamed.take_error();
        result.body_error = streamed.error();
    } else {
        // An oversized body arrives here too, as StoppedByHandler, so the caller gets the status
        // together with body_error.
        result.status = streamed->head.status;
        if (streamed->end == HttpEnd::ClosedEarly)
            result.body_error = streamed->closed_early_text;
    }
    if (result.body_error)
        result.body.clear();
    return result;
}

// Hands over chunks as they arrive, so the body_limit of the request plays no part here and a
// handler has to stop a body that grows too long.
Result<HttpStreamResult> http_get_stream(const HttpGet& request, const HttpStreamHandlers& handlers)
{
    return perform({ request.url, request.headers, request.user_agent, request.timeout, request.connect_timeout,
                       request.plain_http, request.share.get(), nullptr, request.redirects },
        handlers);
}

Result<HttpResponse> http_get(const HttpGet& request)
{
    return collect_body({ request.url, request.headers, request.user_agent, request.timeout, request.connect_timeout,
                            request.plain_http, request.share.get(), nullptr, request.redirects },
        request.body_limit);
}

// Works on a copy of the caller's headers and adds the content type to it. Redirects are followed,
// as the CallSpec default says.
Result<HttpResponse> http_post(const HttpPost& request)
{
    std::vector<std::string> headers = request.headers;
    headers.push_back("Content-Type: " + request.content_type);
    // libcurl would otherwise wait for "100 Continue" before sending a larger body.
    headers.push_back("Expect:");
    return collect_body({ request.url, headers, request.user_agent, request.timeout, request.connect_timeout,
                            request.plain_http, request.share.get(), &request.body },
        request.body_limit);
}

}  // namespace trv
