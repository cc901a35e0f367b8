// Inside trv-core only: reading "daemon.toml" text while telling load_config whether the identity keys
// were given, so that values it has to fill in can be saved at once.
#pragma once

#include "trv/config.hpp"

namespace trv {

struct ConfigRead {
    DaemonConfig config;
    bool identity_missing = false;  // daemon_id or api_token absent or empty in the text
};

Result<ConfigRead> read_config_text(std::string_view toml_text);

}  // namespace trv
