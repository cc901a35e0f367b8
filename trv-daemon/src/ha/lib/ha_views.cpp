/*
 * Turns a base URL into WebSocket address parts, a dashboard reply into views with their entity
 * ids, and runs the whole fetch under a bounded wait. The fetch starts a session on a worker
 * thread, and caller and worker share a channel that holds one outcome under a mutex. A worker
 * that outlasts the wait moves to a process-wide list, which later timed-out fetches thin out and
 * which join_ha_dashboard_workers must empty at shutdown.
 */
#include "ha/lib/ha_client.hpp"

#include "ha/lib/ha_json.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace trv {

namespace {

constexpr std::string_view k_unsupported_address = "Home Assistant: неподдерживаемый адрес";

// Keys of a card object that may lead to entity ids, in the order they are consulted.
constexpr std::string_view k_nested_keys[] = { "entities", "cards", "sections", "badges", "rows" };

// Gives nothing for a non-object, an absent key or a value that is not a string, so callers may
// pass JSON of unknown shape.
std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key)
{
    if (!object.is_object())
        return std::nullopt;
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A view's entities: its own cards, then the cards of its sections (views of type "sections" keep them
// only there), then its badges (entity ids, or objects naming one).
void collect_view_entities(const nlohmann::json& view, std::vector<std::string>& ids)
{
    // The order of these three steps sets the order of the ids, because add_entity_id keeps the
    // first occurrence and drops repeats.
    if (auto cards = view.find("cards"); cards != view.end())
        collect_lovelace_entities(*cards, ids);
    if (auto sections = view.find("sections"); sections != view.end() && sections->is_array()) {
        for (const auto& section : *sections) {
            if (!section.is_object())
                continue;
            if (auto cards = section.find("cards"); cards != section.end())
                collect_lovelace_entities(*cards, ids);
        }
    }
    if (auto badges = view.find("badges"); badges != view.end())
        collect_lovelace_entities(*badges, ids);
}

HaView build_view(const nlohmann::json& view, size_t position)
{
    HaView built;
    // A view that is not an object still yields an entry, without entities, so the views stay as
    // many as the list elements.
    if (view.is_object())
        collect_view_entities(view, built.entities);
    // Title first, then path, then the position counted from 1: the third view with neither is
    // titled "3".
    built.title = lovelace_view_path(text_member(view, "title"), view).value_or(std::to_string(position));
    built.path = text_member(view, "path").value_or("");
    built.icon = text_member(view, "icon").value_or("");
    return built;
}

// Host, port and path of what follows "scheme://"; `suffix` is appended to the path.
Result<HaWebSocketAddress> split_ws_address(bool secure, std::string_view rest, std::string_view suffix)
{
    // For "ha.local:8123/base" the authority is "ha.local:8123" and the path "/base"; without a
    // slash the whole rest is authority and the path is empty.
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // Drops user information, cutting at the last '@' so that one inside a password does not end
    // up in the host.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    // An IPv6 literal has colons of its own, so the brackets mark where the host ends:
    // "[::1]:8123" gives host "::1" and port "8123". The WebSocket handshake puts the brackets
    // back.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        if (close == std::string_view::npos)
            return make_error(std::string(k_unsupported_address));
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty() && !after.starts_with(':'))
            return make_error(std::string(k_unsupported_address));
        port = after.empty() ? after : after.substr(1);
    } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    // True for an empty port as well, which then takes the scheme's default below.
    bool digits = std::all_of(port.begin(), port.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
    if (host.empty() || !digits || port.size() > 5)
        return make_error(std::string(k_unsupported_address));
    HaWebSocketAddress address { .secure = secure, .host = std::string(host) };
    address.port = port.empty() ? (secure ? "443" : "80") : std::string(port);
    address.target = std::string(path) + std::string(suffix);
    return address;
}

}  // namespace

Result<HaWebSocketAddress> ha_websocket_address(std::string_view base_url)
{
    if (base_url.starts_with("https://"))
        return split_ws_address(true, base_url.substr(8), k_ha_websocket_path);
    if (base_url.starts_with("http://"))
        return split_ws_address(false, base_url.substr(7), k_ha_websocket_path);
    return make_error(std::string(k_unsupported_address));
}

// A redirect may change the path, but not the host, the port or whether the connection is
// encrypted. Host names are compared without regard to ASCII case.
Result<HaWebSocketAddress> ha_websocket_redirect(const HaWebSocketAddress& from, std::string_view location)
{
    location = trim(location);
    // A location starting with "//" names a host rather than a path, so it is kept out of this
    // branch and ends in the refusal below.
    if (location.starts_with('/') && !location.starts_with("//")) {
        HaWebSocketAddress next = from;
        next.target = std::string(location);
        return next;
    }
    auto scheme_end = location.find("://");
    std::string scheme = ascii_lower(location.substr(0, scheme_end));
    bool secure = scheme == "https" || scheme == "wss";
    bool known = secure || scheme == "http" || scheme == "ws";
    // The separator is tested as well as the scheme: a location of just "https" would pass as
    // known, and npos + 3 wraps round to 2. The empty error text is a placeholder, replaced by the
    // refusal below.
    auto next = known && scheme_end != std::string_view::npos
        ? split_ws_address(secure, location.substr(scheme_end + 3), "")
        : Result<HaWebSocketAddress>(make_error(""));
    if (!next.ok() || next->secure != from.secure || ascii_lower(next->host) != ascii_lower(from.host) || next->port != from.port)
        return make_error("Home Assistant: перенаправление WebSocket на другой адрес отклонено");
    if (next->target.empty())
        next->target = "/";
    return next;
}

// Takes text with a dot that is not first and has no space before it: "light.kitchen" is added,
// "Living room 1.5" and ".x" are not. Ids keep the order in which they were first seen.
void add_entity_id(std::string_view text, std::vector<std::string>& ids)
{
    std::string_view id = trim(text);
    auto dot = id.find('.');
    if (dot == std::string_view::npos || dot == 0 || id.substr(0, dot).find(' ') != std::string_view::npos)
        return;
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.emplace_back(id);
}

// Walks strings, arrays and objects recursively, so entities may be listed as plain ids or as
// objects mixed in one array. An object's own entity comes before those of its nested keys; other
// keys are not followed, and numbers, booleans and null add nothing.
void collect_lovelace_entities(const nlohmann::json& value, std::vector<std::string>& ids)
{
    if (value.is_string()) {
        add_entity_id(value.get_ref<const std::string&>(), ids);
    } else if (value.is_array()) {
        for (const auto& element : value)
            collect_lovelace_entities(element, ids);
    } else if (value.is_object()) {
        for (std::string_view key : { "entity", "entity_id" }) {
            if (auto id = text_member(value, key))
                add_entity_id(*id, ids);
        }
        for (std::string_view key : k_nested_keys) {
            if (auto found = value.find(key); found != value.end())
                collect_lovelace_entities(*found, ids);
        }
    }
}

// A title that is present wins even when it is empty; the path is only the fallback.
std::optional<std::string> lovelace_view_path(std::optional<std::string> title, const nlohmann::json& view)
{
    if (title)
        return title;
    return text_member(view, "path");
}

Result<std::vector<HaView>> ha_views_from_reply(const nlohmann::json& reply)
{
    // The order of the tests matters: operator[] on a const object requires the key to exist. A
    // missing or non-boolean "success" counts as failure.
    bool success = reply.is_object() && reply.contains("success") && reply["success"].is_boolean() && reply["success"].get<bool>();
    if (!success) {
        std::optional<std::string> message;
        if (reply.is_object() && reply.contains("error")) {
            // A dashboard the user never took over is generated by the server and has no stored
            // configuration: there is simply no dashboard to show.
            if (text_member(reply["error"], "code") == "config_not_found")
                return std::vector<HaView>();
            message = text_member(reply["error"], "message");
        }
        return make_error("Home Assistant: " + message.value_or("дашборд недоступен"));
    }
    std::vector<HaView> views;
    auto result = reply.find("result");
    // A successful reply without a result object or a views array means no views, not an error.
    if (result == reply.end() || !result->is_object())
        return views;
    auto list = result->find("views");
    if (list == result->end() || !list->is_array())
        return views;
    views.reserve(list->size());
    for (size_t i = 0; i < list->size(); ++i)
        views.push_back(build_view((*list)[i], i + 1));
    return views;
}

Result<std::vector<HaView>> parse_ha_dashboard_reply(std::string_view text)
{
    return ha_views_from_reply(TRY(parse_ha_json(text)));
}

namespace {

// One outcome travels from a worker to its caller; a worker that finishes after the caller gave up
// leaves it here, and the last owner frees it.
struct DashboardChannel {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<std::vector<HaView>>> outcome;

    // Locks because the worker stores the outcome under the same mutex. DashboardWorkers::keep
    // calls this while holding m_mutex, so code holding a channel's mutex must not go on to take
    // m_mutex.
    bool finished()
    {
        std::lock_guard lock(mutex);
        return outcome.has_value();
    }
};

// The dashboard workers whose caller stopped waiting: each ends by its own deadline and is joined by the
// next fetch that finds it finished, or by join_ha_dashboard_workers at shutdown.
class DashboardWorkers {
public:
    void keep(std::thread worker, std::shared_ptr<DashboardChannel> channel)
    {
        // Finished threads are collected here and joined after m_mutex is released, so other
        // callers do not wait on a join.
        std::vector<std::thread> finished;
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_workers, [&](Worker& kept) {
                if (!kept.channel->finished())
                    return false;
                // Moving the thread out leaves the entry's thread empty; overwriting or destroying
                // a joinable std::thread would terminate the program.
                finished.push_back(std::move(kept.thread));
                return true;
            });
            m_workers.push_back({ std::move(worker), std::move(channel) });
        }
        for (auto& thread : finished)
            thread.join();
    }

    void join_all()
    {
        // The list is taken whole and joined without the lock. A worker kept after the swap is not
        // covered, so fetches must have ended before shutdown calls this.
        std::vector<Worker> running;
        {
            std::lock_guard lock(m_mutex);
            running.swap(m_workers);
        }
        for (auto& worker : running)
            worker.thread.join();
    }

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<DashboardChannel> channel;
    };

    std::mutex m_mutex;
    std::vector<Worker> m_workers;
};

// Never destroyed: the daemon joins the workers in its shutdown, before the libraries they use are torn
// down at exit.
DashboardWorkers& dashboard_workers()
{
    static auto* workers = new DashboardWorkers;
    return *workers;
}

}  // namespace

Result<std::vector<HaView>> fetch_ha_dashboard(const HaClient& client)
{
    auto channel = std::make_shared<DashboardChannel>();
    std::thread worker;
    try {
        // The URL and token are copied and the channel is shared, because the worker may outlive
        // both this call and the client.
        worker = std::thread([channel, base_url = client.base_url, token = client.token] {
            set_current_thread_name("trv-ha-dash");
            // The session runs before the lock is taken; holding it throughout would keep the
            // caller from returning at its deadline.
            auto outcome = ha_ws_session(base_url, token);
            std::lock_guard lock(channel->mutex);
            channel->outcome.emplace(std::move(outcome));
            channel->ready.notify_all();
        });
    } catch (const std::system_error&) {
        return make_error("Home Assistant: не удалось запустить поток дашборда");
    }
    std::unique_lock lock(channel->mutex);
    auto deadline = std::chrono::steady_clock::now() + k_ha_dashboard_wait;
    // The predicate catches an outcome stored before the wait began and ignores spurious wakeups.
    if (!channel->ready.wait_until(lock, deadline, [&] { return channel->outcome.has_value(); })) {
        // Released before the channel is handed over: the lock refers to a mutex inside it, and
        // the worker needs that mutex to store its outcome.
        lock.unlock();
        dashboard_workers().keep(std::move(worker), std::move(channel));
        return make_error(std::string(k_ha_dashboard_silent));
    }
    auto outcome = std::move(*channel->outcome);
    lock.unlock();
    // Storing the outcome is the worker's last work, so this join is short.
    worker.join();
    return outcome;
}

void join_ha_dashboard_workers() { dashboard_workers().join_all(); }

}  // namespace trv
