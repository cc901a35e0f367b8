// The overview's card decisions: what each card says, in which colour, and which buttons it offers, as
// pure functions of the status snapshot and the last release check. The drawing in overview.cpp only
// places what these return. Pure; usable on any thread.
#pragma once

#include "gui/theme/palette.hpp"
#include "trv/i18n.hpp"
#include "update/lib/update.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct ClientRecord;
struct DaemonStatus;

constexpr size_t k_overview_summary_chars = 44;

struct CardTag {
    std::string text;
    Rgba colour;
    bool operator==(const CardTag&) const = default;
};

// "доступно обновление 0.7.7 → 9.0.0"; none without a check or when the newest release is not newer.
std::optional<std::string> update_banner_text(const std::optional<UpdateCheck>& check, Language lang);

struct ComputerCard {
    std::string subtitle;  // "host · linux · 0.7.7"
    CardTag clients;
    CardTag setup;
};
ComputerCard computer_card(const DaemonStatus& status, Language lang, const ThemePalette& palette);

enum class ViiperButtons : uint8_t { StopAndRestart, Start, Install };
struct ViiperCard {
    CardTag state;
    std::string detail;
    std::string pads;
    ViiperButtons buttons;
};
ViiperCard viiper_card(const DaemonStatus& status, Language lang, const ThemePalette& palette);

struct NotificationsCard {
    CardTag count;
    std::string detail;
    std::vector<std::string> recent;  // at most two "app · summary" lines, summaries cut to 44 characters
};
NotificationsCard notifications_card(const DaemonStatus& status, Language lang, const ThemePalette& palette);

struct ScreenCard {
    CardTag state;
    std::string detail;
    std::optional<std::string> frames;  // only while running
    bool running = false;               // "stop" in place of "set up"
};
ScreenCard screen_card(const DaemonStatus& status, Language lang, const ThemePalette& palette);

struct HomeAssistantCard {
    CardTag state;
    std::string detail;
};
HomeAssistantCard home_assistant_card(const DaemonStatus& status, Language lang, const ThemePalette& palette);

// "id · 3м" under a paired client's name.
std::string client_row_text(const ClientRecord& client, uint64_t now_ms);

}  // namespace trv
