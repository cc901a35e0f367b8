/*
 * Sets up or removes the ways the daemon is started with the session. apply_autostart takes the
 * lock and goes to enable or disable, which handle the desktop entry, the systemd unit and the
 * compositor files in turn. A failure in one is logged and does not stop the next. The file
 * helpers here leave a file alone when it is already as wanted, so applying the same setting again
 * is harmless.
 */
#include "autostart/autostart.hpp"

#include "autostart/compositor_files.hpp"
#include "autostart/lib/autostart_text.hpp"
#include "trv/event_log.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/systemd_user.hpp"
#include "trv/text.hpp"

#include <cstdlib>
#include <mutex>

namespace trv {

namespace {

// Held for a whole set-up or removal, so that one thread's enable cannot mix its files with
// another's disable. It is not recursive: code called under it must not call apply_autostart.
std::mutex g_autostart_mutex;

std::filesystem::path entry_path() { return config_home() / "autostart" / "trv-daemon.desktop"; }

// Stopping the unit this daemon runs as would end the daemon in the middle of this call.
bool running_as_daemon_unit()
{
    auto unit = own_service_unit();
    return unit && unit->user && unit->name == k_daemon_unit;
}

void disable(EventLog& log)
{
    remove_autostart_file(entry_path(), log);
    auto unit = systemd_unit_path();
    std::error_code ec;
    if (std::filesystem::exists(unit, ec)) {
        // The unit is disabled while its file still exists, then the file goes, and the reload
        // comes last so that systemd sees the removal. The flag is false when this process runs as
        // that very unit.
        disable_user_unit(k_daemon_unit, !running_as_daemon_unit());
        remove_autostart_file(unit, log);
        reload_user_units();
    }
    strip_compositor_autostart(log);
}

void enable_systemd_unit(const std::string& program, EventLog& log)
{
    auto unit = systemd_unit_path();
    // Without a user manager the unit cannot work, so one left from before is removed. The desktop
    // entry, which enable() handles first, remains as the way to start.
    if (!command_exists("systemctl") || !user_manager_running()) {
        std::error_code ec;
        if (std::filesystem::exists(unit, ec))
            remove_autostart_file(unit, log);
        log.log("info", "автозапуск: systemd --user недоступен, служба убрана; работает запись автозапуска рабочего стола");
        return;
    }
    auto text = systemd_unit_text(program);
    if (!text) {
        log.log("warn", "автозапуск: systemd не запускает программу с кавычками или \\ в пути, служба не записана: " + program);
        return;
    }
    // A reload is needed only after a new text was written; an unchanged file goes straight to the
    // check whether the unit is enabled.
    if (write_autostart_file(unit, *text, log))
        reload_user_units();
    if (user_unit_enabled(k_daemon_unit))
        return;
    if (auto enabled = enable_user_unit(k_daemon_unit); !enabled)
        log.log("warn", "автозапуск: systemctl --user enable: " + enabled.error());
    else
        log.log("info", "автозапуск: служба systemd --user trv-daemon включена");
}

bool enable(EventLog& log)
{
    auto program = autostart_program_path();
#ifdef TRV_DEBUG_BUILD
    constexpr bool debug_build = true;
#else
    constexpr bool debug_build = false;
#endif
    // Returns before anything is touched, so trying out a development build does not redirect the
    // autostart of an installed daemon to itself.
    if (debug_build || is_development_build_path(program)) {
        log.log("info", "автозапуск: пропущен для отладочной сборки (запустите установленный демон или AppImage, чтобы включить его)");
        return false;
    }
    std::string path = program.string();
    // The path ends up inside line-based files, where a line break in it would start a line of its
    // own.
    if (path.empty() || has_control_characters(path)) {
        log.log("warn", "автозапуск: путь программы не годится для автозапуска: " + utf8_lossy(path));
        return false;
    }
    write_autostart_file(entry_path(), autostart_entry_text(path), log);
    enable_systemd_unit(path, log);
    insert_compositor_autostart(path, log);
    return true;
}

}  // namespace

std::filesystem::path systemd_unit_path()
{
    return home_dir().value_or(".") / ".config" / "systemd" / "user" / std::string(k_daemon_unit);
}

bool write_autostart_file(const std::filesystem::path& path, std::string_view content, EventLog& log)
{
    // One byte more than the content is enough to tell a longer file apart: for 400 bytes the
    // limit is 401, however large the file is.
    if (auto existing = read_regular_file(path, content.size() + 1); existing && *existing == content)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // A failure to create the folder is turned into the same kind of result as a failed write, so
    // both end in the one warning below.
    auto written = ec ? Result<void>(make_error(system_error_text(ec.value()))) : replace_file(path, content, 0644);
    if (!written) {
        log.log("warn", "автозапуск: не удалось записать " + path.string() + ": " + written.error());
        return false;
    }
    log.log("info", "автозапуск: " + path.string());
    return true;
}

void remove_autostart_file(const std::filesystem::path& path, EventLog& log)
{
    std::error_code ec;
    // exists() follows links and says false for a link whose target is gone. Asking is_symlink
    // first lets such a link be removed too.
    if (!std::filesystem::is_symlink(path, ec) && !std::filesystem::exists(path, ec))
        return;
    if (!std::filesystem::remove(path, ec) || ec) {
        log.log("warn", "автозапуск: не удалось удалить " + path.string() + ": " + system_error_text(ec.value()));
        return;
    }
    log.log("info", "автозапуск выключен: " + path.string());
}

std::filesystem::path autostart_program_path()
{
    // Inside an AppImage, /proc/self/exe points into a mount that disappears when the program
    // ends, so the image file itself has to be recorded.
    if (const char* image = std::getenv("APPIMAGE"); image && *image)
        return image;
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : self;
}

bool is_development_build_path(const std::filesystem::path& program)
{
    std::string previous;
    // Compares whole path components, and "debug" must come directly after "target":
    // "/src/target/debug/app" matches, while "/src/target/debug-tools/app" and
    // "/src/target/x/debug/app" do not.
    for (const auto& part : program) {
        if (previous == "target" && part == "debug")
            return true;
        previous = part.string();
    }
    return false;
}

AutostartOutcome apply_autostart(bool enabled, EventLog& log)
{
    std::lock_guard lock(g_autostart_mutex);
    if (!enabled) {
        disable(log);
        return AutostartOutcome::Disabled;
    }
    // Skipped means that enable() refused the program or the build. Files that could not be
    // written still count as Enabled and show up in the log.
    return enable(log) ? AutostartOutcome::Enabled : AutostartOutcome::Skipped;
}

}  // namespace trv
