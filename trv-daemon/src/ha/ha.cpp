#include "ha/ha.hpp"

#include "trv/json_list.hpp"
#include "trv/text.hpp"

namespace trv {

std::string normalize_ha_base_url(std::string_view url)
{
    std::string base(trim(url));
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    if (!base.starts_with("http://") && !base.starts_with("https://"))
        base.insert(0, "http://");
    return base;
}

std::shared_ptr<HaPart> make_ha_part(const HaCfg& config)
{
    auto part = std::make_shared<HaPart>();
    HaState& state = part->state;
    if (!trim(config.url).empty() && !trim(config.token).empty())
        state.client = std::make_pair(normalize_ha_base_url(config.url), trim_copy(config.token));
    state.status.configured = state.client.has_value();
    state.status.url = config.url;
    state.status.favorites = config.favorites;
    state.categories = config.categories;
    state.presets = config.presets;
    auto stale = std::chrono::steady_clock::now() - std::chrono::hours(1);
    state.states_at = stale;
    state.refresh_started_at = stale;
    state.areas_at = stale;
    state.dashboard_at = stale;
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
    std::lock_guard lock(ha.mutex);
    return ha.state.status;
}

void set_ha_favorites(HaPart& ha, std::vector<std::string> favorites)
{
    std::lock_guard lock(ha.mutex);
    ha.state.status.favorites = std::move(favorites);
}

}  // namespace trv
