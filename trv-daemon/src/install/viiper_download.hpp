// Installs VIIPER from its release list into the data folder's "bin/viiper". The download lands in a
// side file that must pass the release's SHA-256 line, the x86-64 ELF test and a help run before it
// replaces the installed program, so a bad download never costs a working VIIPER.
#pragma once

#include "install/install.hpp"
#include "trv/result.hpp"

#include <filesystem>

namespace trv {

class EventLog;

constexpr uint64_t k_viiper_max_bytes = 256ull << 20;
constexpr uint64_t k_viiper_sums_max_bytes = 1u << 20;

std::filesystem::path installed_viiper_path();

Result<void> install_viiper(const std::string& source_text, InstallPart& job, EventLog& log);

}  // namespace trv
