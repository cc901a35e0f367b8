#include "viiper/viiper.hpp"

#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <sys/stat.h>

namespace trv {

namespace {

bool names_regular_file(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void write_rumble(JsonWriter& w, const std::array<uint8_t, 2>& rumble)
{
    w.key("rumble");
    w.begin_array();
    w.value(rumble[0]);
    w.value(rumble[1]);
    w.end_array();
}

// FIXME: the system key file and the root-service test decide the key path and the key once VIIPER's
// key handling lands; until then only the configured password and the user's key file count.
bool viiper_key_known(const std::string& password)
{
    if (!trim(password).empty())
        return true;
    auto text = read_file(viiper_user_key_path());
    return text && !trim(*text).empty();
}

}  // namespace

std::optional<std::filesystem::path> find_viiper_binary(const std::string& configured_bin)
{
    if (!trim(configured_bin).empty() && names_regular_file(configured_bin))
        return std::filesystem::path(configured_bin);
    if (auto found = which("viiper"))
        return std::filesystem::path(*found);
    auto downloaded = data_dir() / "bin" / "viiper";
    if (names_regular_file(downloaded))
        return downloaded;
    return std::nullopt;
}

std::filesystem::path viiper_user_key_path()
{
    auto parent = config_dir().parent_path();
    if (parent.empty())
        parent = ".";
    return parent / "github.com" / "Alia5" / "viiper" / "viiper.key.txt";
}

ViiperStatus viiper_status(ViiperManager& manager, const DaemonConfig& config)
{
    ViiperStatus status;
    status.installed = find_viiper_binary(config.viiper.bin).has_value();
    // FIXME: probe the server over its API once the VIIPER client exists; until then it counts as not running.
    status.running = false;
    status.api_addr = config.viiper.api_addr;
    status.usb_addr = config.viiper.usb_addr;
    status.password_set = viiper_key_known(config.viiper.password);
    status.key_path = viiper_user_key_path().string();
    status.system_service = false;
    status.usbip_installed = which("usbip").has_value();
    status.auto_start = config.viiper.auto_start;
    std::lock_guard lock(manager.error_mutex);
    status.error = manager.last_error;
    return status;
}

bool has_pad(ViiperManager& manager, std::string_view pad_id)
{
    std::lock_guard lock(manager.pads_mutex);
    return manager.pads.contains(std::string(pad_id));
}

std::vector<PadInfo> list_pads(ViiperManager&)
{
    // FIXME: report every pad of the pads map once pads can be created.
    return {};
}

void stop_viiper(ViiperManager& manager)
{
    {
        // FIXME: set each pad's stop flag before dropping it, once pads have threads.
        std::lock_guard lock(manager.pads_mutex);
        manager.pads.clear();
    }
    std::optional<ChildProcess> child;
    {
        std::lock_guard lock(manager.server.mutex);
        child.swap(manager.server.child);
    }
    if (child) {
        log(*manager.event_log, "info", "Останавливаю VIIPER");
        child->kill_and_reap();
    }
    manager.started = false;
}

void write_json(JsonWriter& w, const ViiperStatus& s)
{
    w.begin_object();
    w.field("installed", s.installed);
    w.field("running", s.running);
    w.field("version", s.version);
    w.field("api_addr", s.api_addr);
    w.field("usb_addr", s.usb_addr);
    w.field("password_set", s.password_set);
    w.field("key_path", s.key_path);
    w.field("system_service", s.system_service);
    w.field("usbip_installed", s.usbip_installed);
    w.field("auto_start", s.auto_start);
    w.field("error", s.error);
    w.end_object();
}

void write_json(JsonWriter& w, const PadInfo& p)
{
    w.begin_object();
    w.field("id", p.id);
    w.field("name", p.name);
    w.field("kind", to_name(p.kind));
    w.field("bus_id", p.bus_id);
    w.field("dev_id", p.dev_id);
    w.field("created_at", p.created_at);
    w.field("connected", p.connected);
    w.field("last_input_ms", p.last_input_ms);
    write_rumble(w, p.rumble);
    w.field("error", p.error);
    w.end_object();
}

void write_json(JsonWriter& w, const PadFeedback& f)
{
    w.begin_object();
    write_rumble(w, f.rumble);
    w.field("last_input_ms", f.last_input_ms);
    w.field("connected", f.connected);
    w.end_object();
}

}  // namespace trv
