#include "pairing/pairing.hpp"

#include "server/reply.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "status/status_page.hpp"
#include "trv/auth.hpp"
#include "trv/config_enums.hpp"
#include "trv/i18n.hpp"
#include "trv/json_fields.hpp"
#include "trv/json_reader.hpp"
#include "trv/ids.hpp"
#include "trv/json_writer.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"

#include <algorithm>
#include <map>

namespace trv {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

constexpr std::string_view k_project_url = "https://code.torvaline.org/torvaline/torvaline";

struct PairRequest {
    std::string client_id;
    std::string password;
    std::string client_name;
};

// " at line L column C" of the document's last character, where a record reader notices that a
// field is missing or of the wrong kind once the whole object has been read.
std::string end_position(std::string_view text)
{
    auto end = text.find_last_not_of(" \t\r\n");
    auto at = text_position(text, end == std::string_view::npos ? 0 : end + 1);
    return " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

Result<std::string> read_text_field(const nlohmann::json& body, std::string_view key, bool required)
{
    auto found = body.find(key);
    if (found == body.end()) {
        if (required)
            return make_error("missing field `" + std::string(key) + "`");
        return std::string();
    }
    return json_string_field(*found);
}

Result<PairRequest> parse_pair_fields(const nlohmann::json& body)
{
    if (!body.is_object())
        return make_error("invalid type: " + describe_json_value(body) + ", expected struct PairRequest");
    PairRequest request;
    request.client_id = TRY(read_text_field(body, "client_id", false));
    request.password = TRY(read_text_field(body, "password", true));
    request.client_name = TRY(read_text_field(body, "client_name", true));
    return request;
}

// The pairing body: one JSON object whose keys may not repeat; unknown keys are ignored.
Result<PairRequest> read_pair_request(std::string_view text)
{
    auto parsed = parse_json(text,
        { .duplicates = DuplicateKeys::RefuseInRecords,
            .is_record = [](const JsonPath& path) { return path.empty(); },
            .texts = &k_json_record_errors });
    if (!parsed.ok())
        return make_error("JSON: " + parsed.error());
    auto request = parse_pair_fields(*parsed);
    if (!request.ok())
        return make_error("JSON: " + request.error() + end_position(text));
    return request;
}

// Every loopback source is one local user; counted apart, rotating 127.x addresses would give each
// guess a window of its own.
std::string throttle_key(const std::string& peer)
{
    return peer.starts_with("127.") ? std::string(k_pair_loopback_key) : peer;
}

// Finds or opens the peer's window, or nothing when the map is full of live windows. Expired windows
// are dropped first (an expired window starts afresh anyway).
PairAttempt* admit_peer(std::map<std::string, PairAttempt>& by_peer, const std::string& key, SteadyTime now)
{
    std::erase_if(by_peer, [now](const auto& entry) { return now - entry.second.window_start > k_pair_window; });
    auto found = by_peer.find(key);
    if (found != by_peer.end())
        return &found->second;
    if (by_peer.size() >= k_pair_max_peers)
        return nullptr;
    return &by_peer.emplace(key, PairAttempt { .failures = 0, .window_start = now }).first->second;
}

// Counts a wrong password in the peer's window and in the window of all peers, which opens at its
// first failure.
void count_failure(PairAttempt& peer, PairAttempt& all, SteadyTime now)
{
    ++peer.failures;
    if (all.failures++ == 0)
        all.window_start = now;
}

enum class PairCheck { Passed, Wrong, Blocked };

// Counts the attempt and checks the password under the attempts lock; the caller logs and answers after
// the lock is released, so no file write happens under it.
PairCheck check_pair_password(PairAttempts& attempts, const std::string& peer, std::string_view password,
    const std::string& stored_hash, SteadyTime now)
{
    std::lock_guard lock(attempts.mutex);
    auto& all = attempts.all;
    if (all.failures > 0 && now - all.window_start > k_pair_window)
        all.failures = 0;
    if (all.failures >= k_pair_max_failures_all)
        return PairCheck::Blocked;
    PairAttempt* attempt = admit_peer(attempts.by_peer, throttle_key(peer), now);
    if (!attempt || attempt->failures >= k_pair_max_failures)
        return PairCheck::Blocked;
    if (!verify_password(password, stored_hash)) {
        count_failure(*attempt, all, now);
        return PairCheck::Wrong;
    }
    attempt->failures = 0;
    attempt->window_start = now;
    return PairCheck::Passed;
}

void log_failure_lines(SharedState& state, std::vector<std::string> lines)
{
    for (auto& line : lines)
        log(*state.log, "warn", std::move(line));
}

// Adds the client, or renames an already paired one and refreshes its last-seen time.
void record_client(DaemonConfig& config, const std::string& id, const std::string& name)
{
    uint64_t now = now_ms();
    auto& clients = config.clients;
    auto known = std::find_if(clients.begin(), clients.end(), [&](const ClientRecord& c) { return c.id == id; });
    if (known != clients.end()) {
        known->name = name;
        known->last_seen_ms = now;
    } else {
        clients.push_back(ClientRecord { .id = id, .name = name, .paired_at = now, .last_seen_ms = now });
    }
}

}  // namespace

PairResult make_pair_result(const DaemonConfig& config, std::string token)
{
    return PairResult {
        .token = std::move(token),
        .daemon_name = config.name,
        .daemon_id = config.daemon_id,
        .version = std::string(k_version),
        .api_port = config.api_port,
    };
}

void write_json(JsonWriter& writer, const PairResult& result)
{
    writer.begin_object();
    writer.field("token", result.token);
    writer.field("daemon_name", result.daemon_name);
    writer.field("daemon_id", result.daemon_id);
    writer.field("version", result.version);
    write_api_port_field(writer, result.api_port);
    writer.end_object();
}

HttpReply respond_pair_result(const PairResult& result) { return respond_record(result); }

HttpReply handle_ping(SharedState& state)
{
    auto config = config_snapshot(*state.config);
    JsonWriter writer;
    writer.begin_object();
    writer.field("name", config.name);
    writer.field("version", k_version);
    writer.field("protocol", uint32_t { 1 });
    writer.field("daemon_id", config.daemon_id);
    writer.field("setup_done", config.setup_done);
    writer.field("auth_required", !config.api_password_hash.empty());
    writer.field("platform", k_platform);
    writer.end_object();
    return respond_json(writer.take());
}

HttpReply handle_pair(SharedState& state, HttpRequest& request, const SteadyNow& now)
{
    std::string bytes;
    if (request.read_body_bytes) {
        auto body = request.read_body_bytes(k_max_json_body);
        if (!body.ok())
            return respond_error(400, body.error());
        bytes = std::move(*body);
    }
    if (!is_valid_utf8(bytes))
        return respond_error(400, "stream did not contain valid UTF-8");
    auto pair = read_pair_request(bytes);
    if (!pair.ok())
        return respond_error(400, pair.error());

    auto config = config_snapshot(*state.config);
    if (config.api_password_hash.empty())
        return respond_error(409, "На компьютере ещё не задан пароль. Откройте Torvaline на ПК и завершите настройку.");

    std::string peer = peer_key(request);
    auto instant = now ? now() : std::chrono::steady_clock::now();
    log_failure_lines(state, state.pair_attempts->failure_lines.expire(instant));
    switch (check_pair_password(*state.pair_attempts, peer, pair->password, config.api_password_hash, instant)) {
    case PairCheck::Blocked:
        return respond_error(429, "Слишком много попыток. Подождите 10 минут.");
    case PairCheck::Wrong: {
        auto& lines = state.pair_attempts->failure_lines;
        log_failure_lines(state, lines.pass(throttle_key(peer), "Неудачная попытка спаривания с " + peer, instant));
        return respond_error(403, "Неверный пароль");
    }
    case PairCheck::Passed:
        break;
    }

    std::string id = trim_copy(pair->client_id);
    if (id.empty())
        id = random_hex(8);
    std::string name = trim_copy(pair->client_name);
    if (name.empty())
        name = "Steam Deck";
    auto saved = change_config_and_save(*state.config, [&](DaemonConfig& config) { record_client(config, id, name); });
    if (!saved.ok())
        return respond_error(500, saved.error());
    log(*state.log, "info", "Спарен клиент «" + name + "» (" + id + ") с " + peer);

    auto fresh = config_snapshot(*state.config);
    return respond_pair_result(make_pair_result(fresh, fresh.api_token));
}

std::string html_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += ch;
        }
    }
    return out;
}

HttpReply handle_status_page(SharedState& state)
{
    auto facts = status_page_facts(state);

    std::string addresses;
    for (const auto& address : facts.addresses)
        addresses += "<li><code>" + address + "</code></li>";
    std::string note = facts.setup_done ? "<span class=\"ok\">настроен</span>"
                                        : "<span class=\"warn\">требуется настройка</span>";
    std::string title = tr(parse_language(facts.lang), "Torvaline · компьютер", "Torvaline · computer");

    std::string page;
    page += "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
    page += "<title>" + title + "</title>";
    page += "<style>"
            ":root{color-scheme:dark;--bg:#111214;--ink:#eceae6;--muted:#8b8a86;--line:#2a2b2e;"
            "--accent:#3b82f6;--ok:#34d3b0;--warn:#ffc24a}"
            "*{box-sizing:border-box}"
            "body{margin:0;background:var(--bg);color:var(--ink);"
            "font:14px/1.5 ui-monospace,SFMono-Regular,Menlo,monospace}"
            "main{max-width:720px;margin:8vh auto;padding:0 24px}"
            "h1{font-size:28px;letter-spacing:-.02em;margin:0 0 4px}"
            "p{color:var(--muted)}"
            "code{background:#08090a;border:1px solid var(--line);padding:2px 6px;color:var(--ink)}"
            "ul{padding-left:18px}"
            ".ok{color:var(--ok)}.warn{color:var(--warn)}"
            ".card{border:1px solid var(--line);padding:18px;margin:18px 0}"
            "a{color:var(--accent)}"
            ".hud{font-size:11px;letter-spacing:.16em;text-transform:uppercase;color:var(--muted)}"
            "</style></head><body><main>";
    page += "<div class=\"hud\">Torvaline " + std::string(k_version) + " · " + std::string(k_platform) + "</div>";
    page += "<h1>" + html_escape(facts.name) + "</h1>";
    page += "<p>" + html_escape(facts.hostname) + " · " + note + "</p>";
    page += "<div class=\"card\"><div class=\"hud\">Адреса API</div><ul>" + addresses + "</ul></div>";
    page += "<div class=\"card\"><div class=\"hud\">Как подключить Steam Deck</div><ol>"
            "<li>Установите Torvaline на Steam Deck.</li>"
            "<li>Нажмите «Добавить компьютер» и выберите этот ПК в локальной сети.</li>"
            "<li>Введите пароль, который вы задали в приложении на ПК.</li></ol>"
            "<p>Пароль и токен передаются только по локальной сети. "
            "Публичный доступ выключен, если вы не включили его явно.</p></div>";
    page += "<p><a href=\"" + std::string(k_project_url) + "\">Исходный код Torvaline</a></p>";
    page += "</main></body></html>";

    return HttpReply {
        .status = 200,
        .headers = {
            { "Content-Type", "text/html; charset=utf-8" },
            { "Cache-Control", "no-store" },
        },
        .body = std::move(page),
    };
}

}  // namespace trv
