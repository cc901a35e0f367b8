/*
 * Edits the compositors' own configuration files to add or remove the daemon's start line. Both
 * entry points go through the same list of files and hand rewrite a function from old text to new;
 * rewrite does the reading, comparing and replacing. A problem with one file does not keep the
 * next from being handled.
 */
#include "autostart/compositor_files.hpp"

#include "autostart/lib/autostart_text.hpp"
#include "trv/event_log.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <functional>
#include <optional>
#include <sys/stat.h>

namespace trv {

namespace {

constexpr size_t k_max_config_bytes = 16u << 20;

struct CompositorFile {
    std::filesystem::path path;
    // Expects text from which an earlier block has been stripped; the inserter adds its block
    // without looking for one.
    std::function<std::string(std::string_view stripped, std::string_view program)> insert;
};

std::vector<CompositorFile> compositor_files()
{
    return {
        { config_home() / "niri" / "config.kdl", insert_niri_autostart },
        { config_home() / "hypr" / "hyprland.conf", insert_hyprland_autostart },
    };
}

// Rewrites one file with `change` applied to its text; nothing when the file is missing or the text stays.
void rewrite(const std::filesystem::path& path, EventLog& log,
    const std::function<std::optional<std::string>(const std::string&)>& change)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return;
    // Reading, stat and writing all use the resolved target, because replacing the link's own path
    // would turn the link into a plain file. Messages keep the path the user knows.
    auto target = std::filesystem::canonical(path, ec);
    if (ec) {
        log.log("warn", "автозапуск: не удалось прочитать " + path.string() + ": " + system_error_text(ec.value()));
        return;
    }
    auto text = read_regular_file(target, k_max_config_bytes);
    if (!text) {
        log.log("warn", "автозапуск: не удалось прочитать " + path.string() + ": " + text.error());
        return;
    }
    auto changed = change(*text);
    // No value means there was nothing to strip, and equal text means the block is already right.
    // Either way the file is not written and nothing is logged.
    if (!changed || *changed == *text)
        return;
    struct stat info {};
    // The mask drops the file type and keeps the permission bits: 0100600 becomes 0600. 0644
    // serves only when stat fails.
    mode_t mode = ::stat(target.c_str(), &info) == 0 ? info.st_mode & 07777 : 0644;
    if (auto written = replace_file(target, *changed, mode); !written) {
        log.log("warn", "автозапуск: не удалось записать " + path.string() + ": " + written.error());
        return;
    }
    log.log("info", "автозапуск: " + path.string());
}

}  // namespace

void insert_compositor_autostart(const std::string& program, EventLog& log)
{
    for (const auto& file : compositor_files()) {
        rewrite(file.path, log, [&](const std::string& text) -> std::optional<std::string> {
            // Stripping first makes a repeated call replace the block, including one with an old
            // program path, instead of adding a second. Without a block to strip, the text is used
            // as read.
            auto stripped = strip_autostart_lines(text);
            return file.insert(stripped ? *stripped : text, program);
        });
    }
}

void strip_compositor_autostart(EventLog& log)
{
    // The stripper's empty result goes straight to rewrite, which then leaves the file alone.
    for (const auto& file : compositor_files())
        rewrite(file.path, log, [](const std::string& text) { return strip_autostart_lines(text); });
}

}  // namespace trv
