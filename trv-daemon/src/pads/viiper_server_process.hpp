// The VIIPER server process: finding the executable, probing the API, starting the server as the
// daemon's child (output appended to "viiper.log") or using one that already answers, and stopping it.
// start_viiper and stop_viiper take turns on the manager's lifecycle mutex; the rest is stateless.
#pragma once

#include "pads/viiper.hpp"
#include "trv/config.hpp"
#include "trv/i18n.hpp"
#include "trv/result.hpp"
#include "viiper/constants.hpp"
#include "viiper/session.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace trv {

struct SharedState;

// The configured bin when it names a regular file, else "viiper" on PATH, else data_dir()/bin/viiper.
std::optional<std::filesystem::path> find_viiper_binary(const std::string& configured_bin);

// The API address with the key (configured password or key file) when there is one.
Result<viiper::ViiperClient> parse_viiper_addr(const ViiperCfg& config, const KeyFileSetup& keys);
// Whether VIIPER may be told to listen on `address`: a loopback address with its port, written as the
// daemon's own client reads it ("127.x.x.x:port" or "[::1]:port"). Any other address would open VIIPER
// to the network; a host name is refused too, since the client cannot reach it.
bool is_local_viiper_address(std::string_view address);
// The refusal of such an address for the configuration key `key` ("api_addr", "usb_addr").
std::string nonlocal_viiper_address_text(Language lang, std::string_view key, std::string_view address);

// Whether anything accepts TCP connections on the API address (350 ms at most).
bool viiper_port_open(const ViiperCfg& config);
// Pings the server; the version it reports, or the client's error text. The whole probe ends within
// `limit` (the connect within 2 s of it).
Result<std::string> viiper_probe(const ViiperCfg& config, const KeyFileSetup& keys,
    std::chrono::milliseconds limit = viiper::k_request_limit);

// Whose the key file is. VIIPER reads it once at its start and keeps that key, so while a VIIPER this
// daemon did not start listens on the API address and a key file holds a key, the file is that
// server's: the daemon never replaces nor removes it. Otherwise (its own server, nothing listening, or no
// key yet) the daemon writes it.
enum class KeyFileOwner { Daemon, OtherViiper };
KeyFileOwner viiper_key_file_owner(ViiperManager& manager, const ViiperCfg& config);
// With such a server the password is good only when it takes it; otherwise the failure tells the user
// to restart that VIIPER, whose key stays until then. The key file is not touched either way.
Result<void> check_other_viiper_takes(ViiperManager& manager, const DaemonConfig& config, std::string_view password);

Result<void> start_viiper(ViiperManager& manager, const DaemonConfig& config);
// Stops the pads and ends the server this daemon spawned; a server found running is left alone.
void stop_viiper(ViiperManager& manager);

// Start-up: puts a stored VIIPER address that is not loopback back to its default (saved, and logged),
// writes the configured password to the key file and, when VIIPER is enabled with auto_start, starts
// the server 0.9 s later on a thread of its own.
void start_viiper_services(SharedState& state);

// The last `count` lines of the file (line feeds, a carriage return before one dropped), joined by "\n".
std::string last_log_lines(const std::filesystem::path& path, size_t count);

}  // namespace trv
