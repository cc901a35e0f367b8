/*
 * Carries out one HTTP request described by an action and reduces the reply to a short text.
 * run_http_action checks the address, method and headers in turn before anything is sent, builds
 * the HttpCall, then judges the reply by transport error, body error, encoding and status in that
 * order. The same excerpt function shortens both a successful body and the body quoted in a status
 * error.
 */
#include "actions/lib/http_action.hpp"

#include "trv/http_client.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr std::string_view k_scheme_refusal = ": адреса только http:// и https:// (проверьте подстановку {...})";

// Maps ASCII letters only, after trimming: " post " becomes "POST", and a blank method becomes
// "GET".
std::string upper_method(std::string_view method)
{
    std::string out(trim(method));
    for (char& ch : out) {
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    }
    return out.empty() ? "GET" : out;
}

// RFC 9110 token characters.
bool is_token(std::string_view name)
{
    static constexpr std::string_view k_marks = "!#$%&'*+-.^_`|~";
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')
            || k_marks.find(ch) != std::string_view::npos;
    });
}

// libcurl passes a header line through as it stands, so a line feed in a value would add headers of
// the sender's choosing, and a name with ":" or blanks would change which header is sent.
std::optional<std::string> invalid_header(const ActionHeaders& headers)
{
    for (const auto& [name, value] : headers) {
        // The explicit length 3 keeps the NUL in the searched set; built from the bare literal,
        // the view would end before it.
        if (!is_token(name) || value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            return name;
    }
    return std::nullopt;
}

std::vector<std::string> header_lines(const ActionHeaders& headers)
{
    std::vector<std::string> lines;
    // For libcurl "Name;" sends a header with an empty value, whereas "Name:" with nothing after
    // it would remove the header.
    for (const auto& [name, value] : headers)
        lines.push_back(value.empty() ? name + ";" : name + ": " + value);
    return lines;
}

bool has_content_type(const ActionHeaders& headers)
{
    // Compared in lower case because the map keeps names as written, so "content-type" and
    // "Content-Type" both have to count.
    return std::any_of(headers.begin(), headers.end(), [](const auto& entry) { return ascii_lower(entry.first) == "content-type"; });
}

}  // namespace

std::string text_excerpt(std::string_view text, size_t limit)
{
    if (utf8_length(text) <= limit)
        return std::string(text);
    size_t at = 0;
    // Written as kept + 1 < limit because limit - 1 would wrap around at zero. With limit 5,
    // "abcdef" keeps four characters and gives "abcd…".
    for (size_t kept = 0; kept + 1 < limit && at < text.size(); ++kept) {
        // Steps over a lead byte and then its continuation bytes (10xxxxxx), so the cut falls
        // between characters.
        do
            ++at;
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
    }
    return std::string(text.substr(0, at)) + "…";
}

Result<std::string> run_http_action(const std::string& method, const std::string& url, const ActionHeaders& headers,
    const std::string& body, std::chrono::milliseconds timeout)
{
    std::string address(trim(url));
    if (!address.starts_with("http://") && !address.starts_with("https://"))
        return make_error(address + std::string(k_scheme_refusal));
    std::string verb = upper_method(method);
    bool sends_body = verb == "POST" || verb == "PUT" || verb == "PATCH";
    if (!sends_body && verb != "GET" && verb != "HEAD" && verb != "DELETE")
        return make_error("метод " + verb + " не поддерживается");
    std::string prefix = verb + " " + address + ": ";
    if (auto name = invalid_header(headers))
        return make_error(prefix + "недопустимый заголовок " + *name);

    HttpCall call {
        .method = verb,
        .url = address,
        .headers = header_lines(headers),
        .timeout = timeout,
        .body_limit = k_http_action_body_limit,
        .plain_http = PlainHttp::Allowed,
        .max_redirects = 10,
    };
    // For GET, HEAD and DELETE the body is dropped without an error. JSON is only the default
    // type: a Content-Type among the action's headers, in any letter case, wins.
    if (sends_body) {
        if (!body.empty() && !has_content_type(headers))
            call.headers.push_back("Content-Type: application/json");
        call.body = body;
    }
    auto reply = http_call(call);
    if (!reply.ok())
        return make_error(prefix + reply.error());
    // Checked before the encoding, since a body broken off inside a character would otherwise be
    // reported as not UTF-8.
    if (reply->body_error)
        return make_error(*reply->body_error);
    if (!is_valid_utf8(reply->body))
        return make_error("тело ответа не в кодировке UTF-8");
    std::string_view text = trim(reply->body);
    // Anything outside 200 to 299 is an error, including a 3xx that is still the final status.
    if (reply->status >= 200 && reply->status <= 299)
        return text_excerpt(text, k_http_action_result_chars);
    return make_error(prefix + "HTTP " + std::to_string(reply->status) + ": " + text_excerpt(text, k_http_action_excerpt_chars));
}

}  // namespace trv
