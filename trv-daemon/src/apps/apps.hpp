// The computer's applications: the catalogue scanned from the desktop entry folders, the ranked list
// cached for 20 s in one process-wide cache, the launch statistics file, and launching by desktop id.
// Request threads and window jobs call everything here concurrently; each caller gets its own list.
#pragma once

#include "apps/lib/app_usage.hpp"
#include "trv/json_writer.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

struct AppEntry {
    std::string id;  // the desktop id, unique in the list
    std::string name;
    std::string comment;
    std::string source;  // e.g. "share · Utility"
    bool terminal = false;
    bool has_icon = false;
    std::string program;
    std::vector<std::string> args;
    std::optional<std::filesystem::path> icon;
};

using AppList = std::vector<AppEntry>;

// The list entry the deck sees: id, name, comment, kind, source, has_icon. Command and icon path stay here.
void write_json(JsonWriter& writer, const AppEntry& entry);

// Every launchable application of the data home and XDG_DATA_DIRS, the first folder winning an id,
// sorted by lower-cased name. Never fails: unreadable folders and files are left out.
AppList scan_applications();

// Finds the image for an Icon value: an absolute PNG, JPEG or WebP path as it is, or a name searched in
// the hicolor, Adwaita and breeze themes of the icon folders, then the pixmap folders. Built once per
// scan: it notes which theme folders exist, so a missing folder is not probed for every application.
class IconFinder {
public:
    IconFinder();
    std::optional<std::filesystem::path> find(std::string_view icon_value) const;

private:
    std::vector<std::filesystem::path> m_theme_folders;   // base/theme/size/apps that exist, in search order
    std::vector<std::filesystem::path> m_pixmap_folders;  // in search order
};

// The statistics of "apps.usage.json" in the data folder; any problem with the file gives none.
UsageMap load_usage();
// Sorts stably by use score, then by lower-cased name.
void rank_applications(AppList& apps, const UsageMap& usage, uint64_t now_ms);

// One ranked list and its reply body, written once so that list requests only copy text.
struct AppSnapshot {
    AppList apps;
    std::string list_json;
};

// A ranked list kept for 20 whole seconds of the monotonic clock. The list is built outside the lock;
// two callers that find it stale both build it and the later one is kept.
class AppCache {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Builder = std::function<AppList()>;

    static constexpr std::chrono::seconds k_lifetime { 20 };

    AppCache(Builder build, Clock clock);
    std::shared_ptr<const AppSnapshot> get();
    void invalidate();

private:
    Builder m_build;
    Clock m_clock;
    std::mutex m_mutex;
    std::shared_ptr<const AppSnapshot> m_snapshot;
    std::chrono::steady_clock::time_point m_stored;
};

// The process-wide cache: scan_applications ranked by load_usage.
std::shared_ptr<const AppList> cached_applications();
// The body of GET /api/v1/apps for the cached list.
std::shared_ptr<const std::string> cached_applications_json();
void invalidate_app_cache();

// The icon bytes of the listed application and their type, or "Приложение не найдено; обновите список",
// "У приложения нет значка", "значок: " and the system's text.
struct AppIcon {
    std::string bytes;
    std::string content_type;
};
Result<AppIcon> app_icon_bytes(std::string_view id);

// Starts the listed application without waiting, counts the launch in "apps.usage.json" and returns
// "запущено: " and its name.
Result<std::string> launch_app(std::string_view id);

}  // namespace trv
