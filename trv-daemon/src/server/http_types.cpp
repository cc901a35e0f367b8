/*
 * Answers lookups on a request or reply held in memory, and supplies the in-memory body reader and
 * body collector that tests use. Header lookups on both types share one linear search and, like
 * the path and query readers, return views into the stored text, so that text must outlive the
 * views and stay unchanged. A test request keeps its body behind a cursor that each read advances.
 */
#include "server/http_types.hpp"

#include <memory>

namespace trv {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i]))
            return false;
    }
    return true;
}

std::optional<std::string_view> find_header(const HttpHeaders& headers, std::string_view name)
{
    for (const auto& [key, value] : headers) {
        if (ascii_iequal(key, name))
            return std::string_view(value);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string_view> HttpRequest::header(std::string_view name) const
{
    return find_header(headers, name);
}

std::string_view HttpRequest::path() const
{
    std::string_view url(target);
    // Without a "?" find gives npos, and substr then keeps the whole target.
    return url.substr(0, url.find('?'));
}

std::string_view HttpRequest::query() const
{
    std::string_view url(target);
    auto mark = url.find('?');
    return mark == std::string_view::npos ? std::string_view() : url.substr(mark + 1);
}

std::optional<std::string_view> HttpReply::header(std::string_view name) const
{
    return find_header(headers, name);
}

HttpRequest make_test_request(std::string method, std::string target, std::string body,
    std::optional<std::string> peer, HttpHeaders headers)
{
    struct BodySource {
        std::string bytes;
        size_t offset = 0;
    };
    auto source = std::make_shared<BodySource>(BodySource { std::move(body) });
    HttpRequest request {
        .method = std::move(method),
        .target = std::move(target),
        .peer = std::move(peer),
        .headers = std::move(headers),
    };
    // Copying the std::function copies only the shared pointer, so all copies of the request
    // advance one offset. With "abcde" and a limit of 2 the calls give "ab", "cd", "e", then "".
    request.read_body_bytes = [source](size_t limit) -> Result<std::string> {
        auto part = source->bytes.substr(source->offset, limit);
        source->offset += part.size();
        return part;
    };
    return request;
}

std::string collect_reply_body(const HttpReply& reply)
{
    if (!reply.stream)
        return reply.body;
    std::string out;
    // This sink never refuses a chunk, so the call returns only when the streamer ends by itself.
    reply.stream([&out](std::string_view chunk) {
        out += chunk;
        return true;
    });
    return out;
}

}  // namespace trv
