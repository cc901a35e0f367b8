// Which components are on this computer: VIIPER (on PATH, else the copy in the data folder, asked for
// its help text) and the six system tools (on PATH). Runs on the caller's thread; probes of one
// unchanged file are reused for 2 s, so the status route does not start VIIPER per request.
#pragma once

#include "install/lib/components.hpp"
#include "trv/result.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

namespace trv {

struct ViiperProbe {
    Result<std::string> version = std::string();  // the version text (maybe empty), or why it failed
    // The program ran and answered wrongly; false for a start failure, a timeout or a busy file, after
    // which the file is left alone.
    bool conclusive = false;
};

ViiperProbe probe_viiper_version(const std::filesystem::path& program);
// Drops the reused probes (after a new VIIPER was installed).
void forget_viiper_probes();

std::vector<ComponentInfo> detect_components();
// {"arch","components","platform"}: keys in alphabetical order, as every object built here.
nlohmann::json component_status();

}  // namespace trv
