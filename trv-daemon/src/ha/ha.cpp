/*
 * Keeps the shared Home Assistant state consistent as settings, refresh results and user requests
 * arrive. `make_ha_part` builds the state with backdated timestamps, `record_ha_refresh` folds in
 * the results of one pass, and `reset_ha_session` starts over with a new client. Entity lists are
 * replaced whole behind a shared pointer, so a reader keeps a consistent list after unlocking.
 * `ha_status` and `set_ha_favorites` lock the part themselves; the functions taking an `HaState`
 * rely on the caller's lock.
 */
#include "ha/ha.hpp"

#include "trv/json_list.hpp"
#include "trv/text.hpp"

#include <unordered_map>

namespace trv {

namespace {

uint64_t wall_clock_ms()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    // A system clock set before 1970 gives a negative count, which would wrap to a huge unsigned
    // value; it becomes 0 instead.
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void make_everything_stale(HaState& state, HaState::Instant now)
{
    // Backdated from `now` because a default steady-clock time point lies at an unspecified
    // distance from the present and might look fresh.
    auto stale = now - k_ha_stale_at_start;
    state.states_at = stale;
    state.refresh_started_at = stale;
    state.areas_at = stale;
    state.dashboard_at = stale;
}

std::shared_ptr<const HaEntityList> store_entities(HaState& state, std::vector<HaEntity> entities, HaState::Instant now)
{
    // The first pair of an entity counts; a hash map keeps this linear for thousands of entities.
    std::unordered_map<std::string_view, std::string_view> area_of;
    // The map holds views into `entity_areas`, so that vector must stay unchanged until the loop
    // below is done.
    area_of.reserve(state.entity_areas.size());
    for (const auto& [id, area] : state.entity_areas)
        area_of.emplace(id, area);
    for (auto& entity : entities) {
        // An entity without a pair keeps whatever area its own reply carried.
        if (auto found = area_of.find(entity.entity_id); found != area_of.end())
            entity.area = found->second;
    }
    // Counted here because the next statement moves the vector away.
    state.status.entities = entities.size();
    auto replaced = std::exchange(state.entities, std::make_shared<const HaEntityList>(std::move(entities)));
    state.status.connected = true;
    // Clears an earlier fetch failure, or shows the areas notice although the entities arrived.
    state.status.error = state.areas_unavailable;
    state.status.last_sync_ms = wall_clock_ms();
    state.states_error.clear();
    state.fetched_ms = state.status.last_sync_ms;
    state.states_at = now;
    state.token_refused = false;
    state.failures = 0;
    return replaced;
}

void record_areas(HaState& state, Result<HaAreas> areas)
{
    if (areas.ok()) {
        state.areas = std::move(areas.value().areas);
        state.entity_areas = std::move(areas.value().entity_areas);
        state.areas_unavailable.clear();
    } else if (ha_failure_status(areas.error()) == 401u) {
        // Tested before the template case, which also accepts 401 and would give the wrong reason.
        // Any other failure keeps the previous areas and notice.
        state.areas_unavailable = "Home Assistant: области недоступны — токену нужны права администратора";
    } else if (ha_template_unavailable(areas.error())) {
        state.areas_unavailable = "Home Assistant: области недоступны — слишком много объектов для шаблона областей";
    }
}

}  // namespace

const std::string& HaEntityList::json() const
{
    // Simultaneous first readers wait for one writer. The entities never change, so the text stays
    // valid, and the returned reference lives as long as the list.
    std::call_once(m_written, [this] {
        JsonWriter writer;
        write_json_list(writer, m_entities);
        m_json = writer.take();
    });
    return m_json;
}

std::shared_ptr<HaPart> make_ha_part(const HaCfg& config)
{
    auto part = std::make_shared<HaPart>();
    HaState& state = part->state;
    if (!trim(config.url).empty() && !trim(config.token).empty())
        state.client = ha_client_new(config.url, config.token);
    state.status.configured = state.client.has_value();
    state.status.url = config.url;
    state.status.favorites = config.favorites;
    state.categories = config.categories;
    state.presets = config.presets;
    make_everything_stale(state, std::chrono::steady_clock::now());
    return part;
}

void write_json(JsonWriter& w, const HaStatus& s)
{
    w.begin_object();
    w.field("configured", s.configured);
    w.field("connected", s.connected);
    w.field("url", s.url);
    w.field("entities", s.entities);
    w.field("last_sync_ms", s.last_sync_ms);
    w.field("error", s.error);
    w.key("favorites");
    write_json_list(w, s.favorites);
    w.end_object();
}

HaStatus ha_status(HaPart& ha)
{
    // Returns a copy, so callers read the status without the lock.
    std::lock_guard lock(ha.mutex);
    return ha.state.status;
}

void set_ha_favorites(HaPart& ha, std::vector<std::string> favorites)
{
    std::lock_guard lock(ha.mutex);
    ha.state.status.favorites = std::move(favorites);
}

std::shared_ptr<const HaEntityList> record_ha_refresh(HaState& state, Result<std::vector<HaEntity>> entities, std::optional<Result<HaAreas>> areas,
    std::optional<Result<std::vector<HaView>>> dashboard, HaState::Instant now)
{
    // Cleared before the results are examined, so a failed pass also ends the running state.
    state.refreshing = false;
    if (areas) {
        record_areas(state, std::move(*areas));
        // The stamp moves even when the fetch failed, so a failure counts as this period's
        // attempt. The dashboard stamp works the same way.
        state.areas_at = now;
    }
    if (dashboard) {
        // An empty or failed dashboard leaves the earlier views in place.
        if (dashboard->ok() && !dashboard->value().empty())
            state.views = std::move(dashboard->value());
        else if (!dashboard->ok() && ha_token_refused(dashboard->error()))
            state.token_refused = true;
        state.dashboard_at = now;
    }
    // A failed fetch keeps the last entity list and its `fetched_ms`, so readers still have data.
    // Nothing was replaced, hence the null result.
    if (!entities.ok()) {
        state.status.connected = false;
        state.status.error = entities.error();
        state.states_error = entities.error();
        // A refusal is kept out of `failures`, which lengthens the wait only for other errors.
        if (ha_token_refused(entities.error()))
            state.token_refused = true;
        else
            state.failures += 1;
        return nullptr;
    }
    return store_entities(state, std::move(entities).value(), now);
}

void reset_ha_session(HaState& state, DaemonConfig& config, HaClient client, std::string_view check_message,
    std::vector<std::string> favorites, HaState::Instant now)
{
    config.ha.url = client.base_url;
    // Copied here because the same list is moved into the status below; likewise `base_url` is
    // read before `client` is moved.
    config.ha.favorites = favorites;
    state.status.configured = true;
    state.status.connected = true;
    state.status.url = client.base_url;
    state.status.favorites = std::move(favorites);
    // The status error field also carries good news: a check reply of "API OK" shows as
    // "Подключено: API OK".
    state.status.error = "Подключено: " + std::string(check_message);
    state.client = std::move(client);
    state.states_error.clear();
    state.fetched_ms = 0;
    state.token_refused = false;
    state.failures = 0;
    state.areas_unavailable.clear();
    // A new empty list, not a cleared one: readers may still share the old list, which is
    // immutable.
    state.entities = std::make_shared<const HaEntityList>();
    state.entity_areas.clear();
    state.views.clear();
    make_everything_stale(state, now);
    state.refreshing = false;
    state.refresh_asked = true;
    // Notified last, so a thread woken by it finds the request flag and the backdated stamps in
    // place.
    state.refresh_wake->notify();
}

void ask_ha_refresh(HaState& state, HaState::Instant now)
{
    state.refresh_asked = true;
    // Measured from `now` rather than from the old stamp, so repeated requests do not add up.
    state.refresh_started_at = now - std::chrono::seconds(2);
    state.refresh_wake->notify();
}

std::vector<HaPreset> normalize_ha_presets(HaState& state, std::vector<HaPreset> presets)
{
    auto normalized = normalize_ha_preset_list(std::move(presets));
    // Copied after normalization, so the working copy and the list the caller saves are identical.
    state.presets = normalized;
    return normalized;
}

std::vector<HaCategory> normalize_ha_categories(HaState& state, std::vector<HaCategory> categories)
{
    auto normalized = normalize_ha_category_list(std::move(categories));
    state.categories = normalized;
    return normalized;
}

}  // namespace trv
