// The API key VIIPER and the daemon share: where its file lies (the user's file, or the system file when
// the daemon or a VIIPER service runs as root), which files give the key, and writing or removing it.
// Stateless but for the root-service answer, cached process-wide for 5 s under its own mutex; any thread.
#pragma once

#include "trv/result.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// What the key paths depend on outside the process; tests replace each part.
struct KeyFileSetup {
    std::function<bool()> daemon_is_root;  // defaults to the effective user id being 0
    std::filesystem::path proc_dir = "/proc";
    std::filesystem::path system_key = "/etc/viiper/viiper.key.txt";
};

KeyFileSetup default_key_file_setup();

// Whether a process named "viiper" runs as root, by a scan of the proc folder (no cache).
bool scan_for_root_viiper(const std::filesystem::path& proc_dir);
// The scan's answer, kept 5 s (a new proc folder scans afresh).
bool find_process_by_comm(const KeyFileSetup& setup);

// The user's key file: beside the daemon's configuration folder, under VIIPER's own folders.
std::filesystem::path viiper_user_key_path();
std::filesystem::path viiper_key_path(const KeyFileSetup& setup);
std::vector<std::filesystem::path> viiper_key_files(const KeyFileSetup& setup);
// The trimmed password when given, else the first key file with content, else "".
std::string viiper_key(std::string_view password, const KeyFileSetup& setup);
// Writes the trimmed password as the whole key file (0600, folder 0700); an empty one removes the file.
// A different key it replaces or removes is kept beside it (previous_key_path).
Result<void> save_viiper_key_file(std::string_view password, const KeyFileSetup& setup);
// "<key file>.old".
std::filesystem::path previous_key_path(const std::filesystem::path& key_path);

}  // namespace trv
