// Where the daemon keeps its files, what the computer is called, and the wall clock.
// Stateless; callable from any thread. Nothing here creates a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trv {

// The configuration folder: $XDG_CONFIG_HOME (when absolute) or ~/.config, joined with "torvaline".
std::filesystem::path config_dir();
// The data folder: $XDG_DATA_HOME (when absolute) or ~/.local/share, joined with "torvaline".
std::filesystem::path data_dir();
// The home folder: $HOME when not empty, else the user database's entry; nothing when neither is known.
std::optional<std::filesystem::path> home_dir();
// The user's data home: $XDG_DATA_HOME when absolute, else ~/.local/share; nothing without a home folder.
std::optional<std::filesystem::path> data_home();
// The user's configuration home, under which other programs keep their configuration.
std::filesystem::path config_home();
// The configuration file, config_dir() joined with "daemon.toml".
std::filesystem::path config_path();

// "/etc/hostname" trimmed, else $HOSTNAME, else "computer".
std::string host_name();

// The API's base addresses: the LAN address first (when a route exists), then the loopback address.
std::vector<std::string> api_urls(uint16_t port);

// Wall-clock milliseconds since the Unix epoch; 0 before the epoch.
uint64_t now_ms();

}  // namespace trv
