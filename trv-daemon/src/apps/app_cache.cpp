/*
 * Keeps one process-wide snapshot of the ranked application list together with its JSON text, and
 * rebuilds both when the snapshot is missing or has outlived its lifetime. A rebuild scans the
 * applications, loads the usage records, ranks, then serializes, so list and text always agree.
 * Readers get shared pointers into the snapshot, and icon lookups search that same cached list, so
 * an id is found only if the current snapshot has it.
 */
#include "apps/apps.hpp"

#include "trv/files.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

// Icons are small images; a larger file is refused rather than held in memory per request.
constexpr size_t k_max_icon_bytes = 8 * 1024 * 1024;

AppList ranked_applications()
{
    AppList apps = scan_applications();
    rank_applications(apps, load_usage(), now_ms());
    return apps;
}

// Never destroyed: detached request threads may still ask for the list while the process exits.
AppCache& process_cache()
{
    static AppCache* cache = new AppCache(ranked_applications, [] { return std::chrono::steady_clock::now(); });
    return *cache;
}

std::string icon_content_type(const std::filesystem::path& path)
{
    // Only the file name decides, in either case; any other extension, or none, gives PNG.
    std::string extension = ascii_lower(path.extension().string());
    if (extension == ".jpg" || extension == ".jpeg")
        return "image/jpeg";
    if (extension == ".webp")
        return "image/webp";
    return "image/png";
}

}  // namespace

UsageMap load_usage()
{
    auto text = read_file(data_dir() / "apps.usage.json");
    // Without a readable usage file the map is empty and ranking goes on as if nothing had been
    // used.
    return text ? read_usage_json(*text) : UsageMap {};
}

void rank_applications(AppList& apps, const UsageMap& usage, uint64_t now_ms)
{
    // Keys are sorted with their indexes, so the entries themselves move only once, afterwards.
    // Sorted indexes 2, 0, 1 put apps[2] first, then apps[0] and apps[1].
    std::vector<std::pair<RankKey, size_t>> keys;
    keys.reserve(apps.size());
    for (size_t i = 0; i < apps.size(); ++i) {
        auto found = usage.find(apps[i].id);
        keys.emplace_back(rank_key(apps[i].name, found == usage.end() ? nullptr : &found->second, now_ms), i);
    }
    // Stable, so applications that rank equal keep their scan order.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return rank_before(a.first, b.first); });
    AppList ranked;
    ranked.reserve(apps.size());
    for (auto& key : keys)
        ranked.push_back(std::move(apps[key.second]));
    apps = std::move(ranked);
}

AppCache::AppCache(Builder build, Clock clock) : m_build(std::move(build)), m_clock(std::move(clock)) {}

std::shared_ptr<const AppSnapshot> AppCache::get()
{
    {
        std::lock_guard lock(m_mutex);
        auto now = m_clock();
        if (m_snapshot && (now < m_stored || std::chrono::duration_cast<std::chrono::seconds>(now - m_stored) < k_lifetime))
            return m_snapshot;
    }
    // Built outside the lock, so a slow scan does not block other callers. Two threads that both
    // find the snapshot stale may each build one; the last to finish is kept, and each returns its
    // own.
    auto snapshot = std::make_shared<AppSnapshot>();
    snapshot->apps = m_build();
    JsonWriter writer;
    write_json_list(writer, snapshot->apps);
    snapshot->list_json = writer.take();
    std::lock_guard lock(m_mutex);
    m_snapshot = snapshot;
    // Stamped after the build, so the time spent scanning does not shorten the lifetime.
    m_stored = m_clock();
    return snapshot;
}

void AppCache::invalidate()
{
    std::lock_guard lock(m_mutex);
    // Drops only the cache's own reference; callers still holding the old snapshot can go on
    // reading it.
    m_snapshot.reset();
}

std::shared_ptr<const AppList> cached_applications()
{
    auto snapshot = process_cache().get();
    // Points at the list but shares ownership of the whole snapshot, which therefore outlives an
    // invalidation while the caller holds this.
    return std::shared_ptr<const AppList>(snapshot, &snapshot->apps);
}

std::shared_ptr<const std::string> cached_applications_json()
{
    auto snapshot = process_cache().get();
    return std::shared_ptr<const std::string>(snapshot, &snapshot->list_json);
}

void invalidate_app_cache() { process_cache().invalidate(); }

Result<AppIcon> app_icon_bytes(std::string_view id)
{
    auto apps = cached_applications();
    auto app = std::find_if(apps->begin(), apps->end(), [&](const AppEntry& entry) { return entry.id == id; });
    if (app == apps->end())
        return make_error("Приложение не найдено; обновите список");
    if (!app->icon)
        return make_error("У приложения нет значка");
    // The extra byte lets the size test below tell a file of exactly 8388608 bytes, which is
    // accepted, from a longer one.
    auto bytes = read_regular_file(*app->icon, k_max_icon_bytes + 1);
    if (!bytes.ok())
        return make_error("значок: " + bytes.error());
    if (bytes->size() > k_max_icon_bytes)
        return make_error("значок: файл больше 8 МиБ");
    return AppIcon { std::move(*bytes), icon_content_type(*app->icon) };
}

}  // namespace trv
