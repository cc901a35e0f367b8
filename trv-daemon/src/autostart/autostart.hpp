// Starting the daemon with the user's graphical session: a systemd user unit, a desktop autostart entry
// and a managed block in niri's and Hyprland's configuration, all set up or removed together. Failures
// only go to the event log. One call at a time (a mutex inside); callable from any thread.
#pragma once

#include <filesystem>
#include <string_view>

namespace trv {

class EventLog;

enum class AutostartOutcome { Enabled, Disabled, Skipped };

AutostartOutcome apply_autostart(bool enabled, EventLog& log);

// ~/.config/systemd/user/trv-daemon.service ("." for the home when none is known).
std::filesystem::path systemd_unit_path();

// Writes a file of ours unless it already holds exactly this content; true when written.
bool write_autostart_file(const std::filesystem::path& path, std::string_view content, EventLog& log);
void remove_autostart_file(const std::filesystem::path& path, EventLog& log);

// The program autostart starts: $APPIMAGE when set, else this executable; empty when neither is known.
std::filesystem::path autostart_program_path();
// A path inside a development build: ".../target/debug/...".
bool is_development_build_path(const std::filesystem::path& program);

}  // namespace trv
