// The security page's rules without drawing: when "change" is allowed, the four edits of the shared
// configuration (password, token, public access, forgetting a client), the texts of a client row and of
// the notice that pairing is paused (shown on this page and on the overview).
// Pure functions over values; any thread.
#pragma once

#include "gui/pages/wizard_model.hpp"
#include "trv/i18n.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

struct PairingPause;

// What the security page keeps between frames: the new password typed twice and the token shown once
// after "new token". UI thread only.
struct SecurityPageState {
    std::string password;
    std::string password_repeat;
    bool show_password = false;
    std::optional<std::string> rotated_token;
};

// The same rule as the wizard's password step: four characters at least, typed twice alike.
bool password_change_allowed(std::string_view password, std::string_view repeat);

// A new password and token; a changed password also counts as a finished setup.
void change_password(DaemonConfig& config, const NewCredentials& credentials);
void rotate_token(DaemonConfig& config, std::string token);
void set_public_access(DaemonConfig& config, bool allow);
// Drops every record with this id; the others keep their order.
void forget_client(DaemonConfig& config, std::string_view id);

// "<id> · <age of the last contact>" under the client's name.
std::string client_detail_text(const ClientRecord& client, uint64_t now_ms);

// "17:02": the hour and minute of a wall-clock time in a zone `utc_offset_s` seconds east of UTC.
std::string clock_text(uint64_t wall_ms, int64_t utc_offset_s);

struct PairingPauseNotice {
    std::string title;   // since when
    std::string detail;  // how many wrong passwords from how many addresses
    std::string hint;    // until when, and what lifts it sooner
    bool operator==(const PairingPauseNotice&) const = default;
};
PairingPauseNotice pairing_pause_notice(const PairingPause& pause, Language lang, int64_t utc_offset_s);

}  // namespace trv
