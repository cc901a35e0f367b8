/*
 * Pairs clients by password, and serves the ping reply and the status page. handle_pair parses the
 * body, has check_pair_password judge the password, records the client and answers with the API
 * token. Wrong passwords count in two windows inside PairAttempts, one for the peer and one shared
 * by all sources; either can block, and the shared one is also the pause that the computer's
 * window shows and lifts. The counters are touched only under the attempts mutex, while logging
 * and saving the configuration happen after its release.
 */
#include "pairing/pairing.hpp"

#include "server/reply.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "status/status_page.hpp"
#include "pairing/lib/auth.hpp"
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

// The fields as sent, before trimming; client_id is empty when the body leaves it out.
struct PairRequest {
    std::string client_id;
    std::string password;
    std::string client_name;
};

// " at line L column C" of the document's last character, where a record reader notices that a
// field is missing or of the wrong kind once the whole object has been read.
std::string end_position(std::string_view text)
{
    // The offset passed on is one past the last visible character: for "{}" and a newline that
    // character is at 1, so 2 is passed. Text of white space alone gives 0.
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
    // A field that is present goes through json_string_field even when it is optional; only
    // absence is excused.
    return json_string_field(*found);
}

Result<PairRequest> parse_pair_fields(const nlohmann::json& body)
{
    if (!body.is_object())
        return make_error("invalid type: " + describe_json_value(body) + ", expected struct PairRequest");
    PairRequest request;
    // The first failing field ends the parse, so this order decides which error a body with
    // several faults reports.
    request.client_id = TRY(read_text_field(body, "client_id", false));
    request.password = TRY(read_text_field(body, "password", true));
    request.client_name = TRY(read_text_field(body, "client_name", true));
    return request;
}

// The pairing body: one JSON object whose keys may not repeat; unknown keys are ignored.
Result<PairRequest> read_pair_request(std::string_view text)
{
    // The path is empty only for the outermost value, so the rule on repeated keys covers the
    // request object and not objects nested under unknown keys.
    auto parsed = parse_json(text,
        { .duplicates = DuplicateKeys::RefuseInRecords,
            .is_record = [](const JsonPath& path) { return path.empty(); },
            .texts = &k_json_record_errors });
    if (!parsed.ok())
        return make_error("JSON: " + parsed.error());
    // Field errors carry no position of their own, so end_position is added to them; parse_json's
    // errors above are passed on as they are.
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
    // Dropping expired windows before the lookup means that a window found below is still live. A
    // window exactly k_pair_window old is kept.
    std::erase_if(by_peer, [now](const auto& entry) { return now - entry.second.window_start > k_pair_window; });
    auto found = by_peer.find(key);
    if (found != by_peer.end())
        return &found->second;
    // A new peer is turned away instead of pushing out a live window, since removing one would
    // forget the failures counted in it.
    if (by_peer.size() >= k_pair_max_peers)
        return nullptr;
    // Map nodes stay in place when others are added or removed, so the pointer holds as long as
    // the caller keeps the lock and the entry is not erased.
    return &by_peer.emplace(key, PairAttempt { .failures = 0, .window_start = now }).first->second;
}

// The shared window afresh: no wrong password counted, nothing paused. Attempts lock held.
void reset_shared_window(PairAttempts& attempts)
{
    attempts.all.failures = 0;
    attempts.all_sources.clear();
    attempts.paused_since_ms = 0;
    attempts.paused_until_ms = 0;
}

void expire_shared_window(PairAttempts& attempts, SteadyTime now)
{
    // The start time means something only after a first failure. The window is fixed, not sliding:
    // later failures do not move its start, and all of them expire together.
    if (attempts.all.failures > 0 && now - attempts.all.window_start > k_pair_window)
        reset_shared_window(attempts);
}

// Attempts lock held; the shared window has been expired first.
std::optional<PairingPause> pause_locked(const PairAttempts& attempts)
{
    // The pause is not a flag of its own; it lasts exactly as long as the shared count stands at
    // the limit, so clearing the count lifts it.
    if (attempts.all.failures < k_pair_max_failures_all)
        return std::nullopt;
    // The sources are copied out, so the result can be used after the lock is released.
    return PairingPause { .since_ms = attempts.paused_since_ms,
        .until_ms = attempts.paused_until_ms,
        .failures = attempts.all.failures,
        .sources = { attempts.all_sources.begin(), attempts.all_sources.end() } };
}

// Counts a wrong password in the peer's window and in the shared window, which opens at its first
// failure. The failure that uses up the shared budget pauses every pairing and returns the pause.
std::optional<PairingPause> count_failure(PairAttempts& attempts, PairAttempt& peer, const std::string& key,
    SteadyTime now, uint64_t wall_ms)
{
    ++peer.failures;
    auto& all = attempts.all;
    // The old value is compared: zero means that this failure opens the window.
    if (all.failures++ == 0)
        all.window_start = now;
    ++attempts.all_sources[key];
    // Equality reports the pause once, at the failure that reaches the limit. The count cannot go
    // past it, because check_pair_password blocks before counting any further.
    if (all.failures != k_pair_max_failures_all)
        return std::nullopt;
    // The pause ends with the window, not a full window after the last failure. In a ten-minute
    // window whose last allowed failure comes after 4 minutes, 6 remain, so until_ms is wall_ms +
    // 360000. The steady clock decides when it really ends; the wall times are for display.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(all.window_start + k_pair_window - now);
    attempts.paused_since_ms = wall_ms;
    attempts.paused_until_ms = wall_ms + static_cast<uint64_t>(std::max<int64_t>(left.count(), 0));
    return pause_locked(attempts);
}

enum class PairCheck { Passed, Wrong, Blocked };

// The default is Blocked, so an outcome nobody filled in lets no one pair. The pause is set only
// together with Wrong.
struct PairOutcome {
    PairCheck check = PairCheck::Blocked;
    std::optional<PairingPause> paused;  // this wrong password paused every pairing
};

// Counts the attempt and checks the password under the attempts lock; the caller logs and answers after
// the lock is released, so no file write happens under it.
PairOutcome check_pair_password(PairAttempts& attempts, const std::string& peer, std::string_view password,
    const std::string& stored_hash, SteadyTime now, uint64_t wall_ms)
{
    std::lock_guard lock(attempts.mutex);
    // Must come before the test below, or a full count from a finished window would go on
    // blocking.
    expire_shared_window(attempts, now);
    // During a pause even the right password is refused, and the attempt is not counted, so
    // repeated tries do not prolong it.
    if (attempts.all.failures >= k_pair_max_failures_all)
        return { PairCheck::Blocked };
    std::string key = throttle_key(peer);
    PairAttempt* attempt = admit_peer(attempts.by_peer, key, now);
    // No window means the map is full. A peer at its own limit is stopped here, before its
    // password is hashed.
    if (!attempt || attempt->failures >= k_pair_max_failures)
        return { PairCheck::Blocked };
    if (!verify_password(password, stored_hash))
        return { PairCheck::Wrong, count_failure(attempts, *attempt, key, now, wall_ms) };
    // Success clears this peer's failures but not the shared count, so one source pairing
    // correctly does not renew the budget for all the others.
    attempt->failures = 0;
    attempt->window_start = now;
    return { PairCheck::Passed };
}

void log_failure_lines(SharedState& state, std::vector<std::string> lines)
{
    for (auto& line : lines)
        log(*state.log, "warn", std::move(line));
}

// A client's name or identity as sent: trimmed, cut to k_client_text_bytes on a character boundary, and
// trimmed again where the cut left white space at the end.
std::string client_text(std::string_view text)
{
    return trim_copy(utf8_prefix(trim(text), k_client_text_bytes));
}

// A paired client may always pair again; a new one only while fewer than k_pair_max_clients are kept.
bool admits_client(const DaemonConfig& config, const std::string& id)
{
    return config.clients.size() < k_pair_max_clients
        || std::any_of(config.clients.begin(), config.clients.end(), [&](const ClientRecord& c) { return c.id == id; });
}

// Adds the client, or renames an already paired one and refreshes its last-seen time; false (and no
// change) for a new client beyond the bound.
bool record_client(DaemonConfig& config, const std::string& id, const std::string& name)
{
    if (!admits_client(config, id))
        return false;
    uint64_t now = now_ms();
    auto& clients = config.clients;
    auto known = std::find_if(clients.begin(), clients.end(), [&](const ClientRecord& c) { return c.id == id; });
    if (known != clients.end()) {
        // Pairing again keeps paired_at and the record's place in the list; only the name and the
        // last contact change.
        known->name = name;
        known->last_seen_ms = now;
    } else {
        clients.push_back(ClientRecord { .id = id, .name = name, .paired_at = now, .last_seen_ms = now });
    }
    return true;
}

// The log line and both reply texts in refuse_new_client spell out 64, so changing the bound stops
// the build until they are changed too.
static_assert(k_pair_max_clients == 64, "the refusal below names the bound");

HttpReply refuse_new_client(SharedState& state, const DaemonConfig& config, const std::string& id,
    const std::string& name, const std::string& peer)
{
    // Name and id come from the client, so both go through log_text before they enter the log.
    log(*state.log, "warn",
        "Клиент «" + log_text(name) + "» (" + log_text(id) + ") с " + peer + " не спарен: уже 64 клиента");
    return respond_error(409,
        tr(parse_language(config.lang),
            "Спарено уже 64 клиента — больше нельзя. Забудьте ненужные на странице «безопасность» в окне Torvaline на ПК.",
            "64 clients are paired already, the most allowed. Forget unused ones on the \"security\" page of the "
            "Torvaline window on the PC."));
}

}  // namespace

// The token is a separate argument so that the caller decides which one is handed out:
// rotate_token passes the one it has just made, the others take it from a fresh snapshot.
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

// Asking also expires the shared window, so a finished pause disappears even if nobody tries to
// pair.
std::optional<PairingPause> pairing_pause(PairAttempts& attempts, SteadyTime now)
{
    std::lock_guard lock(attempts.mutex);
    expire_shared_window(attempts, now);
    return pause_locked(attempts);
}

// Lifts only the shared pause. A peer that has used up its own window stays blocked until that
// window expires.
bool allow_pairing_again(SharedState& state, SteadyTime now)
{
    {
        std::lock_guard lock(state.pair_attempts->mutex);
        // A pause that has just run out counts as no pause: the result is false and nothing is
        // logged.
        expire_shared_window(*state.pair_attempts, now);
        if (!pause_locked(*state.pair_attempts))
            return false;
        reset_shared_window(*state.pair_attempts);
    }
    // Written after the inner block has released the mutex, so pairing requests do not wait for
    // the log.
    log(*state.log, "info", "Спаривание снова разрешено в окне на компьютере");
    return true;
}

std::string pairing_pause_log_line(const PairingPause& pause)
{
    // Builds a list such as "a ×3, b ×17", with the separator placed before every entry but the
    // first.
    std::string sources;
    for (const auto& [key, failures] : pause.sources)
        sources += (sources.empty() ? "" : ", ") + key + " ×" + std::to_string(failures);
    return "Спаривание приостановлено после " + std::to_string(pause.failures) + " неверных паролей за 10 минут; адреса ("
        + std::to_string(pause.sources.size()) + "): " + sources;
}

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
    // Depends on whether a password hash is stored, independently of the setup_done flag; the hash
    // itself is not sent.
    writer.field("auth_required", !config.api_password_hash.empty());
    writer.field("platform", k_platform);
    writer.end_object();
    return respond_json(writer.take());
}

HttpReply handle_pair(SharedState& state, HttpRequest& request, const SteadyNow& now)
{
    // Without a body reader the text stays empty, which is refused below as invalid JSON.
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
    // Answered before any counting, so trying to pair with a computer that has no password yet
    // uses up no attempts.
    if (config.api_password_hash.empty())
        return respond_error(409, "На компьютере ещё не задан пароль. Откройте Torvaline на ПК и завершите настройку.");

    std::string peer = peer_key(request);
    // One instant serves both the log lines and the windows, so a request is judged at a single
    // time. The caller may supply the clock.
    auto instant = now ? now() : std::chrono::steady_clock::now();
    log_failure_lines(state, state.pair_attempts->failure_lines.expire(instant));
    auto outcome = check_pair_password(*state.pair_attempts, peer, pair->password, config.api_password_hash, instant, now_ms());
    switch (outcome.check) {
    case PairCheck::Blocked:
        return respond_error(429, "Слишком много попыток. Подождите 10 минут.");
    case PairCheck::Wrong: {
        auto& lines = state.pair_attempts->failure_lines;
        // Keyed like the attempt windows, so all loopback sources share one key here too, while
        // the text names the actual peer. The pause line below is logged directly.
        log_failure_lines(state, lines.pass(throttle_key(peer), "Неудачная попытка спаривания с " + peer, instant));
        if (outcome.paused)
            log(*state.log, "warn", pairing_pause_log_line(*outcome.paused));
        return respond_error(403, "Неверный пароль");
    }
    case PairCheck::Passed:
        break;
    }

    // A client that sends no usable id gets a random one. The reply does not include it, so
    // pairing again without an id adds another record and takes another of the 64 places.
    std::string id = client_text(pair->client_id);
    if (id.empty())
        id = random_hex(8);
    std::string name = client_text(pair->client_name);
    if (name.empty())
        name = "Steam Deck";
    // Checked on the snapshot first so that a refusal writes nothing, and again under the lock for a
    // pairing that took the last place meanwhile.
    if (!admits_client(config, id))
        return refuse_new_client(state, config, id, name, peer);
    bool recorded = false;
    // The lambda's parameter hides the snapshot of the same name: record_client has to edit the
    // live configuration. Its verdict leaves through recorded, because a successful save alone
    // does not say that the client was admitted.
    auto saved = change_config_and_save(*state.config, [&](DaemonConfig& config) { recorded = record_client(config, id, name); });
    if (!saved.ok())
        return respond_error(500, saved.error());
    if (!recorded)
        return refuse_new_client(state, config, id, name, peer);
    log(*state.log, "info", "Спарен клиент «" + log_text(name) + "» (" + log_text(id) + ") с " + peer);

    // The token may have been replaced since the first snapshot, so the reply takes it from a new
    // one.
    auto fresh = config_snapshot(*state.config);
    return respond_pair_result(make_pair_result(fresh, fresh.api_token));
}

// Works in one pass over the input, so the "&" of a replacement is not escaped again: "a<b"
// becomes "a&lt;b". Single quotes stay as they are, so the result fits element text and
// double-quoted attributes.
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
    // Fixed markup, joined in without html_escape, which would turn its tags into visible text.
    // The computer's name and host name are escaped where they are inserted.
    std::string note = facts.setup_done ? "<span class=\"ok\">настроен</span>"
                                        : "<span class=\"warn\">требуется настройка</span>";
    std::string title = tr(parse_language(facts.lang), "Torvaline · компьютер", "Torvaline · computer");

    std::string page;
    page += "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\">"
            "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">";
    page += "<title>" + title + "</title>";
    // The styles are part of the page, so showing it takes no further request to the daemon.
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

    // The page reflects the state at this moment; no-store keeps browsers from showing an old copy
    // after the setup or the addresses change.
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
