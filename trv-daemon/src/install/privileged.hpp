// Runs a package manager with administrator rights: directly, then sudo with the given password on its
// input, then pkexec, then sudo with the desktop's password box. The password only ever reaches sudo's
// standard input. Called on the install job's thread.
#pragma once

#include "install/install.hpp"
#include "trv/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trv {

// Privileged runs may wait for a person to type a password; past this they are ended.
constexpr std::chrono::milliseconds k_privileged_deadline { 30 * 60 * 1000 };

Result<void> run_privileged(const std::string& program, const std::vector<std::string>& args,
    const SecretText& password, InstallPart& job);

// sudo -A with "askpass.sh" from the data folder: none when sudo, or both kdialog and zenity, are missing
// (or the script cannot be written); otherwise the run's outcome.
std::optional<Result<void>> write_askpass(const std::string& program, const std::vector<std::string>& args, InstallPart& job);

}  // namespace trv
