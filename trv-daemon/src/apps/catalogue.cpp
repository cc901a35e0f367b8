/*
 * Turns the desktop entry folders into one application list sorted by name. Folders are walked in
 * priority order, each file name is reduced to a desktop id, and the first file to claim an id
 * decides its fate for the whole scan. A file that passes reading, parsing and command splitting
 * becomes an AppEntry; any failure on the way drops just that application. The set of taken ids
 * and the icon finder are shared by all folders of one scan, and nothing is kept between scans.
 */
#include "apps/apps.hpp"
#include "apps/folders.hpp"

#include "apps/lib/desktop_entry.hpp"
#include "trv/files.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace trv {

namespace {

// A desktop file is read whole; this only keeps a runaway file from filling memory.
constexpr size_t k_max_desktop_file = 16 * 1024 * 1024;

// A bare name is looked up on PATH first; otherwise the text is tried as a path, where a directory
// does not count.
bool program_found(const std::string& program)
{
    if (which(program))
        return true;
    struct stat info {};
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::optional<AppEntry> read_application(const std::filesystem::path& file, std::string id, const IconFinder& icons)
{
    // One byte over the limit is requested so that a file of exactly 16777216 bytes is kept while
    // a longer one is recognised and refused.
    auto bytes = read_regular_file(file, k_max_desktop_file + 1);
    if (!bytes.ok() || bytes->size() > k_max_desktop_file || !is_valid_utf8(*bytes))
        return std::nullopt;
    auto entry = parse_desktop_entry(*bytes, program_found);
    if (!entry || entry->hidden || trim(entry->name).empty())
        return std::nullopt;
    // An Exec that is missing or holds only field codes, such as "%U", yields no words and so
    // nothing to start. Past this check front() and begin() + 1 are valid.
    auto words = split_exec_command(entry->exec);
    if (words.empty())
        return std::nullopt;
    AppEntry app {
        .id = std::move(id),
        .name = std::move(entry->name),
        .comment = std::move(entry->comment),
        .source = desktop_entry_source(file, entry->categories),
        .terminal = entry->terminal,
        .program = std::move(words.front()),
        .args = std::vector<std::string>(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end())),
        .icon = icons.find(entry->icon),
    };
    app.has_icon = app.icon.has_value();
    return app;
}

// Adds the folder's applications whose ids no earlier folder took; every id seen is taken, even when
// its file turns out hidden or broken, so that it hides the same id further down.
void scan_folder(const std::filesystem::path& folder, const IconFinder& icons, std::set<std::string, std::less<>>& taken, AppList& apps)
{
    std::error_code ec;
    std::filesystem::directory_iterator entries(folder, ec);
    if (ec)
        return;
    for (auto it = std::filesystem::begin(entries); it != std::filesystem::end(entries); it.increment(ec)) {
        if (ec)
            return;
        auto path = it->path();
        auto id = desktop_id_from_file_name(path.filename().native());
        // The id is claimed before the file is read, and insert gets a copy because the id is
        // moved into the entry below.
        if (!id || !taken.insert(*id).second)
            continue;
        if (auto app = read_application(path, std::move(*id), icons))
            apps.push_back(std::move(*app));
    }
}

}  // namespace

void write_json(JsonWriter& w, const AppEntry& entry)
{
    w.begin_object();
    w.field("id", entry.id);
    w.field("name", entry.name);
    w.field("comment", entry.comment);
    w.field("kind", entry.terminal ? "terminal" : "gui");
    w.field("source", entry.source);
    w.field("has_icon", entry.has_icon);
    w.end_object();
}

AppList scan_applications()
{
    AppList apps;
    std::set<std::string, std::less<>> taken;
    IconFinder icons;
    for (const auto& folder : application_folders())
        scan_folder(folder, icons, taken, apps);
    // Lower-cased names are computed once per application and sorted with their indexes, which
    // avoids lowering names again at each comparison. Equal names keep their scan order.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(apps.size());
    for (size_t i = 0; i < apps.size(); ++i)
        keys.emplace_back(unicode_lower(apps[i].name), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    AppList sorted;
    sorted.reserve(apps.size());
    // Each index occurs once among the keys, so no entry is moved from twice.
    for (auto& key : keys)
        sorted.push_back(std::move(apps[key.second]));
    return sorted;
}

}  // namespace trv
