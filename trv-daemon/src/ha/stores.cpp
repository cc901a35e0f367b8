/*
 * Backs the window's category and preset edits and its reading of the favourites. Both edits go
 * through store_list, which normalizes against the live state under ha.mutex, drops that lock and
 * then changes the configuration. The HTTP list routes take the same replace_mutex, so
 * replacements from the window and from requests run one after another.
 */
#include "ha/stores.hpp"

#include "trv/config.hpp"

namespace trv {

namespace {

template<typename Record>
std::vector<Record> store_list(HaPart& ha, SharedConfig& config, std::vector<Record> list,
    std::vector<Record> (*normalize)(HaState&, std::vector<Record>), std::vector<Record> HaCfg::*stored)
{
    std::lock_guard replacing(ha.replace_mutex);
    std::vector<Record> normalized;
    {
        std::lock_guard lock(ha.mutex);
        normalized = normalize(ha.state, std::move(list));
    }
    // FIXME: a failed save is rolled back but not reported; the callers answer with the list they asked for.
    (void)change_config_and_save(config, [&](DaemonConfig& changed) { changed.ha.*stored = normalized; });
    return normalized;
}

}  // namespace

std::vector<HaCategory> store_ha_categories(HaPart& ha, SharedConfig& config, std::vector<HaCategory> categories)
{
    return store_list(ha, config, std::move(categories), normalize_ha_categories, &HaCfg::categories);
}

std::vector<HaPreset> store_ha_presets(HaPart& ha, SharedConfig& config, std::vector<HaPreset> presets)
{
    return store_list(ha, config, std::move(presets), normalize_ha_presets, &HaCfg::presets);
}

std::vector<std::string> ha_favorites_snapshot(const SharedConfig& config)
{
    // The returned copy is made before the guard is released, so the caller owns a list that later
    // configuration changes do not touch.
    std::lock_guard lock(config.mutex);
    return config.value.ha.favorites;
}

}  // namespace trv
