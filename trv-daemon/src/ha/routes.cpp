/*
 * Serves the HTTP side of Home Assistant: reading the held data, calling a service, testing or
 * replacing the connection, and replacing the favourites, presets and categories. Handlers that
 * take a body check it first, and ha.mutex is released before a network request or a configuration
 * save. Preset and category routes share list_get and list_set, told apart by a ListKind; list_set
 * holds replace_mutex across the change of the state and of the configuration. The results of a
 * test go through record_ha_refresh, like those of the refresh thread.
 */
#include "ha/ha.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/config_enums.hpp"
#include "trv/json_reader.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr std::string_view k_not_configured = "Home Assistant не настроен";
constexpr auto k_ask_when_never_fetched = std::chrono::seconds(15);

// A request record: at most 2 MiB of UTF-8, one JSON document, repeated keys refused in the objects that
// `is_record` names. Every fault after the read is "JSON: " and the reader's words.
Result<nlohmann::json> read_record_body(HttpRequest& request, const RecordPathTest& is_record)
{
    std::string bytes;
    if (request.read_body_bytes)
        bytes = TRY(request.read_body_bytes(k_max_json_body));
    if (!is_valid_utf8(bytes))
        return make_error("stream did not contain valid UTF-8");
    auto parsed = parse_json(bytes, { .duplicates = DuplicateKeys::RefuseInRecords, .is_record = is_record, .texts = &k_json_record_errors });
    if (!parsed.ok())
        return make_error("JSON: " + parsed.error());
    return parsed;
}

// Gives faults found by the record readers the same prefix as faults of the parser.
template<typename Record>
Result<Record> with_json_prefix(Result<Record> read)
{
    if (!read.ok())
        return make_error("JSON: " + read.error());
    return read;
}

// Limits the repeated-key check to the outermost object; a key repeated in a nested object is not
// refused by it.
bool is_root(const JsonPath& path) { return path.empty(); }

// The copy lets a request take as long as it needs without holding the lock. Empty means no
// connection is configured.
std::optional<HaClient> client_copy(HaPart& ha)
{
    std::lock_guard lock(ha.mutex);
    return ha.state.client;
}

// Reads just the fields that states_route copies, so a field added here must also be copied there,
// or it goes out with its default value.
void write_states_reply(JsonWriter& w, const HaState& copy, uint64_t age_ms)
{
    w.begin_object();
    w.key("entities");
    w.raw(copy.entities->json());
    w.field("fetched_ms", copy.fetched_ms);
    w.field("age_ms", age_ms);
    w.field("connected", copy.status.connected);
    w.field("error", copy.states_error);
    w.key("areas");
    write_json_list(w, copy.areas);
    w.key("views");
    write_json_list(w, copy.views);
    w.key("categories");
    write_json_list(w, copy.categories);
    w.key("presets");
    write_json_list(w, copy.presets);
    w.end_object();
}

HttpReply states_route(const RouteArgs& args)
{
    HaState copy;
    uint64_t age_ms = 0;
    {
        HaPart& ha = *args.state.ha;
        std::lock_guard lock(ha.mutex);
        auto now = std::chrono::steady_clock::now();
        // A client polling before the first successful fetch asks for a pass, but not within 15 s
        // of the last pass's start, so frequent polls do not each trigger one.
        if (ha.state.fetched_ms == 0 && now - ha.state.refresh_started_at > k_ask_when_never_fetched)
            ask_ha_refresh(ha.state, now);
        // The entity list is shared, not copied: the lock is held only for the small lists.
        copy.entities = ha.state.entities;
        copy.fetched_ms = ha.state.fetched_ms;
        copy.status.connected = ha.state.status.connected;
        copy.states_error = ha.state.states_error;
        copy.areas = ha.state.areas;
        copy.views = ha.state.views;
        copy.categories = ha.state.categories;
        copy.presets = ha.state.presets;
        // Both times come from the steady clock, so a change of the wall clock does not alter the
        // age: 2.5 s since the fetch gives 2500. Before the first fetch the age stays 0, and
        // fetched_ms being 0 tells that case from fresh data.
        if (copy.fetched_ms != 0)
            age_ms = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - ha.state.states_at).count());
    }
    JsonWriter writer;
    write_states_reply(writer, copy, age_ms);
    return respond_json(writer.take());
}

HttpReply call_route(const RouteArgs& args)
{
    auto body = read_record_body(args.request, is_root);
    if (!body.ok())
        return respond_error(400, body.error());
    auto call = with_json_prefix(read_ha_call(*body));
    if (!call.ok())
        return respond_error(400, call.error());
    auto client = client_copy(*args.state.ha);
    if (!client)
        return respond_error(400, k_not_configured);
    auto reply = ha_call_service(*client, *call);
    if (!reply.ok())
        return respond_error(400, reply.error());
    {
        // The call may have changed entities, so a refresh is asked for instead of leaving the old
        // states until the normal pass.
        std::lock_guard lock(args.state.ha->mutex);
        ask_ha_refresh(args.state.ha->state);
    }
    return respond_json_value(200, *reply);
}

HttpReply test_route(const RouteArgs& args)
{
    HaPart& ha = *args.state.ha;
    auto client = client_copy(ha);
    if (!client)
        return respond_error(400, k_not_configured);
    auto entities = ha_states(*client);
    if (!entities.ok()) {
        // Copied first, because entities is moved into the record before the answer is built.
        std::string failure = entities.error();
        std::lock_guard lock(ha.mutex);
        record_ha_refresh(ha.state, std::move(entities), std::nullopt, std::nullopt);
        return respond_error(400, failure);
    }
    // A test fetches areas and dashboard without asking whether they are due. Their errors go into
    // the record and do not fail the request.
    auto areas = ha_areas(*client);
    auto dashboard = fetch_ha_dashboard(*client);
    std::shared_ptr<const HaEntityList> replaced;
    {
        std::lock_guard lock(ha.mutex);
        replaced = record_ha_refresh(ha.state, std::move(entities), std::move(areas), std::move(dashboard));
    }
    return respond_record(ha_status(ha));
}

HttpReply config_route(const RouteArgs& args)
{
    auto body = read_record_body(args.request, is_root);
    if (!body.ok())
        return respond_error(400, body.error());
    auto request = with_json_prefix(read_ha_config_request(*body));
    if (!request.ok())
        return respond_error(400, request.error());
    HaClient client = ha_client_new(request->url, request->token);
    // Checked before anything is changed: a failed check leaves the running session and the
    // configuration as they were.
    auto check = ha_check(client);
    if (!check.ok())
        return respond_error(400, check.error());

    DaemonConfig snapshot = config_snapshot(*args.state.config);
    HaPart& ha = *args.state.ha;
    {
        std::lock_guard lock(ha.mutex);
        // The snapshot goes in here, and the save below takes the address and favourites from it,
        // so the save must come after the reset.
        reset_ha_session(ha.state, snapshot, std::move(client), *check, std::move(request->favorites));
    }
    // The Home Assistant lock is released before the configuration lock is taken. A failed save is not
    // reported and the change stays in memory: the connection works for this run either way.
    (void)change_config_and_save(*args.state.config, [&](DaemonConfig& config) {
        config.ha.url = snapshot.ha.url;
        config.ha.token = trim_copy(request->token);
        config.ha.favorites = snapshot.ha.favorites;
    }, FailedSave::KeepChange);
    return respond_record(ha_status(ha));
}

HttpReply favorites_route(const RouteArgs& args)
{
    auto body = read_body(args.request);
    if (!body.ok())
        return respond_error(400, body.error());
    // Anything but an object with a list would read as "no favourites" and clear them: refused instead.
    if (!body->is_object())
        return respond_error(400, "JSON: invalid type: " + describe_json_value(*body) + ", expected a map");
    std::vector<std::string> favorites;
    if (auto list = body->find("favorites"); list != body->end()) {
        if (!list->is_array())
            return respond_error(400, "JSON: invalid type: " + describe_json_value(*list) + ", expected a sequence");
        for (const auto& element : *list) {
            // Elements of another type are skipped, not refused: ["light.a", 5] stores just
            // "light.a".
            if (element.is_string())
                favorites.push_back(element.get<std::string>());
        }
    }
    // Saved first: on failure the route returns before the live part is touched. The lambda copies
    // the list because set_ha_favorites still needs it.
    auto saved = change_config_and_save(*args.state.config, [&](DaemonConfig& config) { config.ha.favorites = favorites; });
    if (!saved.ok())
        return respond_error(500, saved.error());
    set_ha_favorites(*args.state.ha, std::move(favorites));
    return respond_json_value(200, { { "ok", true } });
}

// How one list kind is read, normalized and stored.
template<typename Record>
struct ListKind {
    // These members let one list_get and one list_set serve both record types; the key, the
    // functions and both member pointers must belong to the same list.
    std::string_view key;  // of the body object
    Result<std::vector<Record>> (*read)(const nlohmann::json& list);
    std::vector<Record> (*normalize)(HaState& state, std::vector<Record> list);
    std::vector<Record> HaState::*working;
    std::vector<Record> HaCfg::*stored;
};

constexpr ListKind<HaPreset> k_presets { "presets", read_ha_presets, normalize_ha_presets, &HaState::presets, &HaCfg::presets };
constexpr ListKind<HaCategory> k_categories {
    "categories", read_ha_categories, normalize_ha_categories, &HaState::categories, &HaCfg::categories
};

template<typename Record>
HttpReply list_get(const RouteArgs& args, const ListKind<Record>& kind)
{
    std::vector<Record> copy;
    {
        std::lock_guard lock(args.state.ha->mutex);
        copy = args.state.ha->state.*kind.working;
    }
    return respond_list(copy);
}

// A body that is not an object with a readable list is refused, so it can never clear the stored list.
template<typename Record>
HttpReply list_set(const RouteArgs& args, const ListKind<Record>& kind, const RecordPathTest& is_record)
{
    auto body = read_record_body(args.request, is_record);
    if (!body.ok())
        return respond_error(400, body.error());
    if (!body->is_object())
        return respond_error(400, "JSON: invalid type: " + describe_json_value(*body) + ", expected a map");
    auto found = body->find(kind.key);
    auto list = with_json_prefix(kind.read(found == body->end() ? nlohmann::json::array() : *found));
    if (!list.ok())
        return respond_error(400, list.error());

    // One replacement at a time, so the working copy and the file end with the same request's list.
    HaPart& ha = *args.state.ha;
    std::lock_guard replacing(ha.replace_mutex);
    std::vector<Record> before, normalized;
    {
        std::lock_guard lock(ha.mutex);
        // Kept in case the save fails, and read under the same lock as the change, so no other
        // update falls between the two.
        before = ha.state.*kind.working;
        normalized = kind.normalize(ha.state, std::move(list).value());
    }
    // ha.mutex is free during the save, so readers and the refresh thread are not held up, while
    // replace_mutex still keeps other replacements out.
    auto saved = change_config_and_save(*args.state.config, [&](DaemonConfig& config) { config.ha.*kind.stored = normalized; });
    if (!saved.ok()) {
        // The configuration went back to its old list; the working copy follows it.
        std::lock_guard lock(ha.mutex);
        ha.state.*kind.working = std::move(before);
        return respond_error(500, saved.error());
    }
    // The answer is the normalized list, which can differ from the one sent.
    return respond_list(normalized);
}

HttpReply presets_get_route(const RouteArgs& args) { return list_get(args, k_presets); }
HttpReply categories_get_route(const RouteArgs& args) { return list_get(args, k_categories); }

// A path with "data" at any level fails the test: the data object and what is nested in it may
// repeat keys, while a preset or an action may not.
HttpReply presets_set_route(const RouteArgs& args)
{
    // Objects under an action's "data" are free-form service data, not records.
    return list_set(args, k_presets, [](const JsonPath& path) { return std::find(path.begin(), path.end(), "data") == path.end(); });
}

HttpReply categories_set_route(const RouteArgs& args)
{
    // Each object in the body counts as a record here, so a repeated key is refused at any depth.
    return list_set(args, k_categories, [](const JsonPath&) { return true; });
}

// The test, call and config routes talk to the Home Assistant server within the request; the
// others work on the held state and the configuration.
constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/ha/states", Access::Token, states_route },
    { Method::Get, "/api/v1/ha/categories", Access::Token, categories_get_route },
    { Method::Post, "/api/v1/ha/categories", Access::Token, categories_set_route },
    { Method::Get, "/api/v1/ha/presets", Access::Token, presets_get_route },
    { Method::Post, "/api/v1/ha/presets", Access::Token, presets_set_route },
    { Method::Post, "/api/v1/ha/test", Access::Token, test_route },
    { Method::Post, "/api/v1/ha/call", Access::Token, call_route },
    { Method::Post, "/api/v1/ha/config", Access::Token, config_route },
    { Method::Post, "/api/v1/ha/favorites", Access::Token, favorites_route },
};

}  // namespace

RouteTable ha_routes() { return k_routes; }

}  // namespace trv
