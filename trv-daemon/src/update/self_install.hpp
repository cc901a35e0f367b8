// Replacing the program's own file with a downloaded release and restarting into it. The install
// accepts only an x86-64 ELF file whose SHA-256 is the one the release published, and swaps files so
// that a crash at any point leaves a runnable program at the target (a temporary file beside it is
// renamed over it; the old file stays as "<name>.old" through a hard link). Blocking; any thread.
#pragma once

#include "trv/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace trv {

// The backup beside the target: its extension replaced by "old" ("trv.AppImage" → "trv.old"), "old"
// added to a name without one ("trv-daemon" → "trv-daemon.old", ".trv" → ".trv.old").
std::filesystem::path backup_path(const std::filesystem::path& target);

// The program's file: APPIMAGE when it names a regular file (links followed), else the running
// executable. Error: "текущий файл: {}".
Result<std::filesystem::path> program_file();

// Checks `downloaded` (ELF x86-64, SHA-256 equal to `expected_sha256`) and puts it at `target`, keeping
// the old file as backup_path(target). The success text "обновление установлено: {} (перезапустите
// приложение)"; on an error the target is untouched.
Result<std::string> install_program_file(
    const std::filesystem::path& downloaded, std::string_view expected_sha256, const std::filesystem::path& target);

constexpr std::string_view k_daemon_file_missing = "не нашёл файл демона — запустите его вручную";

// Restarts the daemon into its (new) program file: through the user or system manager when it runs as
// a service ("systemd: <unit>"), else by starting the program file with "--restart" (its path). The
// caller then makes this daemon quit. Without a program file the error is k_daemon_file_missing.
Result<std::string> restart_daemon();

}  // namespace trv
