/*
 * Talks to Home Assistant's REST API and turns its replies into entities, areas, JSON or error
 * text. A call builds its request with the client's bearer token and shared limits, checks the
 * reply's size and encoding, then its status, and only then parses it. Failures travel as plain
 * strings: `ha_status_failure` writes the HTTP status into the text and `ha_failure_status` reads
 * it back, so the wording is part of the contract between them. The functions keep no state of
 * their own, so calls need no particular order.
 */
#include "ha/lib/ha_client.hpp"

#include "ha/lib/ha_json.hpp"
#include "ha/lib/ha_rest.hpp"
#include "trv/config_enums.hpp"
#include "trv/http_client.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

HttpGet get_request(const HaClient& client, std::string url)
{
    return {
        .url = std::move(url),
        .headers = { "Authorization: Bearer " + client.token },
        .timeout = k_ha_request_limit,
        .connect_timeout = k_ha_request_limit,
        .body_limit = k_ha_body_limit,
        // Home Assistant usually runs plain http on the home network.
        .plain_http = PlainHttp::Allowed,
        .share = client.agent,
    };
}

HttpPost post_request(const HaClient& client, std::string url, std::string body)
{
    // Shares the token, limits and plain-http permission with `get_request`; a change to one
    // usually belongs in both.
    return {
        .url = std::move(url),
        .body = std::move(body),
        .content_type = std::string(k_ha_json_type),
        .headers = { "Authorization: Bearer " + client.token },
        .timeout = k_ha_request_limit,
        .connect_timeout = k_ha_request_limit,
        .body_limit = k_ha_body_limit,
        .plain_http = PlainHttp::Allowed,
        .share = client.agent,
    };
}

bool is_unreserved(unsigned char ch)
{
    // Plain ASCII ranges, so the locale has no say; bytes of multi-byte characters fall outside
    // them and get escaped.
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.'
        || ch == '_' || ch == '~';
}

// Takes the values out of the parsed element rather than copying them: lists run to thousands.
Result<HaEntity> read_ha_entity(nlohmann::json& value)
{
    if (!value.is_object())
        return make_error("invalid type: " + describe_json_value(value) + ", expected struct HaEntity");
    HaEntity entity;
    // A missing optional field leaves the string empty, but a present one must be a string:
    // `"area": null` fails the entity.
    auto text = [&](const char* key, std::string& out, bool required) -> Result<void> {
        auto found = value.find(key);
        if (found == value.end()) {
            if (required)
                return make_error("missing field `" + std::string(key) + "`");
            return {};
        }
        if (!found->is_string())
            return make_error("invalid type: " + describe_json_value(*found) + ", expected a string");
        // Moving empties the string inside the parsed element, so each element can be read only
        // once.
        out = std::move(found->get_ref<std::string&>());
        return {};
    };
    TRY_VOID(text("entity_id", entity.entity_id, true));
    TRY_VOID(text("state", entity.state, true));
    // Taken as it is, whatever its JSON type.
    if (auto found = value.find("attributes"); found != value.end())
        entity.attributes = std::move(*found);
    TRY_VOID(text("last_changed", entity.last_changed, false));
    TRY_VOID(text("last_updated", entity.last_updated, false));
    TRY_VOID(text("area", entity.area, false));
    return entity;
}

// The first tab splits a template line into its two halves; without one the second half is absent.
std::pair<std::string_view, std::optional<std::string_view>> split_at_tab(std::string_view rest)
{
    // Only the first tab counts: "a\tb\tc" gives "a" and "b\tc".
    auto tab = rest.find('\t');
    if (tab == std::string_view::npos)
        return { rest, std::nullopt };
    return { rest.substr(0, tab), rest.substr(tab + 1) };
}

}  // namespace

std::string normalize_ha_base_url(std::string_view url)
{
    std::string base(trim(url));
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (!base.starts_with("http://") && !base.starts_with("https://"))
        base.insert(0, "http://");
    return base;
}

HaClient ha_client_new(std::string_view url, std::string_view token)
{
    return { .base_url = normalize_ha_base_url(url), .token = trim_copy(token), .agent = make_http_share() };
}

std::string cut_ha_reply(std::string_view text)
{
    // Error replies can hold any bytes; repairing them first makes the character counting below
    // meaningful.
    std::string valid = is_valid_utf8(text) ? std::string(text) : utf8_lossy(text);
    if (utf8_length(valid) <= k_ha_reply_cut)
        return valid;
    size_t at = 0;
    // Keeps one character fewer than the limit to leave room for the ellipsis: a limit of 5 would
    // turn "abcdefg" into "abcd…".
    for (size_t kept = 0; kept < k_ha_reply_cut - 1; ++kept) {
        // Steps over a lead byte and then its continuation bytes (10xxxxxx), so the cut never
        // splits a character. For "é" (C3 A9), `at` moves from 0 to 2. The length check above
        // guarantees enough characters.
        do
            ++at;
        while (at < valid.size() && (static_cast<unsigned char>(valid[at]) & 0xC0) == 0x80);
    }
    return valid.substr(0, at) + "…";
}

Result<std::string> ha_path_segment(std::string_view what, std::string_view name)
{
    // An empty segment would leave a path ending in a slash, which addresses something other than
    // one object.
    if (name.empty())
        return make_error("Home Assistant: пустое имя " + std::string(what));
    // Dots need no escaping, so these two names would come through unchanged and act as path
    // navigation.
    if (name == "." || name == "..")
        return make_error("Home Assistant: недопустимое имя " + std::string(what) + " «" + std::string(name) + "»");
    static constexpr char k_hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, so both hex digits index within the table. "a/b" becomes "a%2Fb": 0x2F gives 2 and
    // 15, and the name stays a single segment.
    for (unsigned char ch : name) {
        if (is_unreserved(ch)) {
            out += static_cast<char>(ch);
        } else {
            out += '%';
            out += k_hex[ch >> 4];
            out += k_hex[ch & 0x0F];
        }
    }
    return out;
}

namespace {

// The reply body as text: the whole of it (within the cap) and valid UTF-8, whatever the status.
Result<std::string> ha_reply_text(const HttpResponse& response)
{
    // Checked before the encoding, because a cut in the middle of a character would otherwise be
    // reported as bad UTF-8.
    if (response.truncated)
        return make_error("ответ длиннее " + std::to_string(k_ha_body_limit) + " байт");
    if (!is_valid_utf8(response.body))
        return make_error("stream did not contain valid UTF-8");
    return response.body;
}

constexpr std::string_view k_status_failure_prefix = "Home Assistant: HTTP ";

std::string ha_status_failure(long status, std::string_view text)
{
    return std::string(k_status_failure_prefix) + std::to_string(status) + ": " + cut_ha_reply(text);
}

}  // namespace

std::optional<unsigned> ha_failure_status(std::string_view failure)
{
    // For "Home Assistant: HTTP 404: Not found", removing the prefix leaves "404: Not found", and
    // the text before the first colon gives 404. Later colons in the reply do no harm, and
    // failures without the prefix, such as transport errors, have no status.
    if (!failure.starts_with(k_status_failure_prefix))
        return std::nullopt;
    failure.remove_prefix(k_status_failure_prefix.size());
    auto colon = failure.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto status = parse_unsigned_decimal(failure.substr(0, colon));
    // The bound also keeps the narrowing cast below from losing digits.
    if (!status || *status > 999)
        return std::nullopt;
    return static_cast<unsigned>(*status);
}

bool ha_token_refused(std::string_view failure)
{
    auto status = ha_failure_status(failure);
    // An absent status compares unequal to both numbers, so a network failure never counts as a
    // refused token.
    return failure == k_ha_token_rejected || status == 401u || status == 403u;
}

bool ha_template_unavailable(std::string_view failure)
{
    auto status = ha_failure_status(failure);
    // The phrase is looked for in the already shortened reply, so it must lie within the part
    // `cut_ha_reply` keeps.
    return status == 401u || (status == 400u && failure.find("Error rendering template") != std::string_view::npos);
}

Result<nlohmann::json> ha_get(const HaClient& client, std::string_view path)
{
    auto response = TRY(http_get(get_request(client, client.base_url + std::string(path))));
    auto text = TRY(ha_reply_text(response));
    // Only 200 counts as success here, while the POST calls accept 200 to 299. An oversized or
    // badly encoded reply has already failed with its own error, whatever its status.
    if (response.status != 200)
        return make_error(ha_status_failure(response.status, text));
    return parse_ha_json(text);
}

Result<std::string> ha_check(const HaClient& client)
{
    auto reply = TRY(ha_get(client, k_ha_api_path));
    // A 200 reply with valid JSON passes the check even without a message; the fixed text then
    // stands in.
    if (reply.is_object()) {
        if (auto message = reply.find("message"); message != reply.end() && message->is_string())
            return message->get<std::string>();
    }
    return std::string("API OK");
}

Result<std::string> ha_state(const HaClient& client, std::string_view entity_id)
{
    auto segment = TRY(ha_path_segment("объекта", entity_id));
    auto reply = TRY(ha_get(client, std::string(k_ha_states_path) + "/" + segment));
    if (reply.is_object()) {
        if (auto state = reply.find("state"); state != reply.end() && state->is_string())
            return state->get<std::string>();
    }
    // A reply without a string state is not an error: the caller gets an empty string.
    return std::string();
}

Result<std::vector<HaEntity>> parse_ha_states(std::string_view body)
{
    auto list = TRY(parse_ha_json(body, 1));
    if (!list.is_array())
        return make_error("invalid type: " + describe_json_value(list) + ", expected a sequence");
    std::vector<HaEntity> entities;
    entities.reserve(list.size());
    // One unreadable entity fails the whole list, so callers never receive a partial one. The
    // elements are non-const because reading moves their contents out.
    for (auto& element : list)
        entities.push_back(TRY(read_ha_entity(element)));
    return entities;
}

Result<std::vector<HaEntity>> ha_states(const HaClient& client)
{
    // Repeats the steps of `ha_get` because the raw text is needed: `parse_ha_states` does its own
    // parsing.
    auto response = TRY(http_get(get_request(client, client.base_url + std::string(k_ha_states_path))));
    auto text = TRY(ha_reply_text(response));
    if (response.status != 200)
        return make_error(ha_status_failure(response.status, text));
    return parse_ha_states(text);
}

HaAreas parse_ha_areas(std::string_view text)
{
    HaAreas result;
    while (!text.empty()) {
        auto end = text.find('\n');
        // Without a final newline `end` is npos, so the rest of the text becomes the last line and
        // the loop then stops.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (line.starts_with("~A~")) {
            auto [id, name] = split_at_tab(line.substr(3));
            // "~A~kitchen\tKitchen" gives "Kitchen"; with no tab, or a blank name after it, the id
            // "kitchen" is used. Lines with neither marker are ignored.
            std::string_view area = trim(name.value_or(id));
            if (area.empty())
                area = trim(id);
            if (!area.empty())
                result.areas.emplace_back(area);
        } else if (line.starts_with("~E~")) {
            auto [entity, name] = split_at_tab(line.substr(3));
            std::string_view id = trim(entity), area = trim(name.value_or(""));
            // A pair needs both halves, since an entity without an area has nothing to record.
            // Order and duplicates are kept, because `store_entities` lets the first pair win.
            if (!id.empty() && !area.empty())
                result.entity_areas.emplace_back(id, area);
        }
    }
    // `std::unique` drops only adjacent duplicates, so the sort has to come first.
    std::sort(result.areas.begin(), result.areas.end());
    result.areas.erase(std::unique(result.areas.begin(), result.areas.end()), result.areas.end());
    return result;
}

Result<HaAreas> ha_areas(const HaClient& client)
{
    // The doubled braces make an object with one key; the library reads a list of string-led pairs
    // that way.
    nlohmann::json body = { { "template", k_ha_areas_template } };
    auto response = TRY(http_post(post_request(client, client.base_url + std::string(k_ha_template_path), body.dump())));
    auto text = TRY(ha_reply_text(response));
    if (response.status < 200 || response.status > 299)
        return make_error(ha_status_failure(response.status, text));
    return parse_ha_areas(text);
}

Result<nlohmann::json> ha_post_json(const HaClient& client, const std::string& url, const nlohmann::json& body)
{
    // By default `dump` throws on invalid UTF-8; the replace handler substitutes such bytes and
    // the request still goes out. `url` is the complete address, not a path as in `ha_get`.
    auto response = TRY(http_post(post_request(client, url, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))));
    auto text = TRY(ha_reply_text(response));
    if (response.status < 200 || response.status > 299)
        return make_error(ha_status_failure(response.status, text));
    auto parsed = parse_ha_json(text);
    // The server has already accepted the request, so an empty or non-JSON reply yields a null
    // value rather than an error.
    return parsed.ok() ? std::move(parsed).value() : nlohmann::json();
}

}  // namespace trv
