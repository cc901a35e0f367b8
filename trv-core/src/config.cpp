#include "trv/config.hpp"

#include "trv/fd.hpp"
#include "config_read.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

namespace trv {

namespace {

enum class FileState { Missing, Read, Unreadable };

struct FileRead {
    FileState state = FileState::Missing;
    std::string bytes;  // the content, or the system's error text when unreadable
};

FileRead read_config_file(const std::filesystem::path& path)
{
    Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int fd = file.get();
    if (fd < 0) {
        if (errno == ENOENT)
            return { FileState::Missing, {} };
        return { FileState::Unreadable, system_error_text(errno) };
    }
    FileRead out { FileState::Read, {} };
    char buffer[16384];
    while (true) {
        auto n = read_some(fd, buffer, sizeof buffer);
        if (!n.ok())
            return { FileState::Unreadable, n.error() };
        if (*n == 0)
            return out;
        out.bytes.append(buffer, *n);
    }
}

// Moves the unusable file out of the way so that defaults can be saved without losing the user's text.
// When it cannot be moved, it must stay as it is: the caller then runs on unsaved defaults.
bool set_aside(const std::filesystem::path& path, const std::string& report)
{
    auto aside = broken_file_path(path);
    if (::rename(path.c_str(), aside.c_str()) != 0) {
        std::string error = system_error_text(errno);
        std::fprintf(stderr, "config: %s; не удалось сохранить копию %s (%s), файл оставлен без изменений\n",
            report.c_str(), aside.c_str(), error.c_str());
        return false;
    }
    std::fprintf(stderr, "config: %s; сохранена копия %s\n", report.c_str(), aside.c_str());
    return true;
}

// A failed save leaves the run on the values in memory; said on standard error, since the next start
// would otherwise make a new identity and token without a word.
void save_or_report(const DaemonConfig& config)
{
    if (auto saved = save_config(config); !saved.ok())
        std::fprintf(stderr, "config: не удалось сохранить %s: %s\n", config_path().c_str(), saved.error().c_str());
}

}  // namespace

AddonsCfg::AddonsCfg() = default;
AddonsCfg::AddonsCfg(const AddonsCfg& other) = default;
AddonsCfg::AddonsCfg(AddonsCfg&& other) noexcept = default;
AddonsCfg& AddonsCfg::operator=(const AddonsCfg& other) = default;
AddonsCfg& AddonsCfg::operator=(AddonsCfg&& other) noexcept = default;
AddonsCfg::~AddonsCfg() = default;
bool AddonsCfg::operator==(const AddonsCfg& other) const = default;

DaemonConfig default_config()
{
    DaemonConfig config;
    config.name = host_name() + " \u00B7 Torvaline";
    config.daemon_id = random_hex(8);
    config.api_token = random_hex(24);
    return config;
}

DaemonConfig load_config()
{
    auto path = config_path();
    auto file = read_config_file(path);
    if (file.state == FileState::Read) {
        // The TOML reader refuses text that is not UTF-8 with the place of the first bad byte.
        auto read = read_config_text(file.bytes);
        if (read.ok()) {
            auto& config = read->config;
            if (config.api_token.empty())
                config.api_token = random_hex(24);
            if (config.daemon_id.empty())
                config.daemon_id = random_hex(8);
            // Saved at once, so the identity and the token stay the same from one start to the next.
            if (read->identity_missing)
                save_or_report(config);
            return std::move(config);
        }
        file.bytes = read.error();
    }
    if (file.state != FileState::Missing && !set_aside(path, file.bytes))
        return default_config();
    auto config = default_config();
    save_or_report(config);
    return config;
}

Result<void> save_config(const DaemonConfig& config) { return write_private(config_path(), write_daemon_config(config)); }

DaemonConfig config_snapshot(const SharedConfig& shared)
{
    std::lock_guard lock(shared.mutex);
    return shared.value;
}

}  // namespace trv
