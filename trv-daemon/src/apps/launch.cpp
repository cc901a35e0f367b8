#include "apps/apps.hpp"

#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr size_t k_max_id_bytes = 200;

// One read-modify-write of the statistics file at a time in this process, so concurrent launches
// neither lose counts nor race on write_private's side file.
std::mutex& usage_file_mutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

// A failure to record is not the launch's failure: the program already runs.
void record_app_launch(const std::string& id)
{
    {
        std::lock_guard lock(usage_file_mutex());
        UsageMap usage = load_usage();
        record_launch(usage, id, now_ms());
        (void)write_private(data_dir() / "apps.usage.json", write_usage_json(usage));
    }
    invalidate_app_cache();
}

}  // namespace

Result<std::string> launch_app(std::string_view id)
{
    std::string wanted(trim(id));
    if (wanted.empty() || wanted.size() > k_max_id_bytes)
        return make_error("Нет такого приложения");
    auto apps = cached_applications();
    auto app = std::find_if(apps->begin(), apps->end(), [&](const AppEntry& entry) { return entry.id == wanted; });
    if (app == apps->end())
        return make_error("Приложение не найдено; обновите список");
    TRY(spawn_command(app->program, app->args));
    record_app_launch(app->id);
    return "запущено: " + app->name;
}

}  // namespace trv
