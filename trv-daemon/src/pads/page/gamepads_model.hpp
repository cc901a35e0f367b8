// The gamepads page's rules without drawing: the VIIPER card's buttons and key note, the source check,
// the pad kinds with their descriptions, the name a new pad gets, the created-pad texts and a pad card's
// rows. Pure functions over values; any thread.
#pragma once

#include "pads/pads.hpp"
#include "trv/i18n.hpp"
#include "trv/result.hpp"
#include "update/lib/update.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

struct ViiperStatus;

// Pad names come from decks over the API: cut for display so one huge name cannot stall a frame.
constexpr size_t k_pad_name_display_chars = 200;
constexpr size_t k_viiper_error_display_chars = 2000;
constexpr size_t k_pad_name_field_cap = 256;

enum class ViiperCardButtons : uint8_t { StopAndRestart, Start, None };
ViiperCardButtons viiper_card_buttons(const ViiperStatus& viiper);

// "{key_path} · {note}", the note chosen by the root service and the known key.
std::string viiper_key_note(const ViiperStatus& viiper, Language lang);

// The built-in VIIPER release source as typed without its scheme ("github.com/…").
std::string builtin_viiper_source_text();

// The checked source field: the trimmed text to store (empty = the built-in source) and the toast
// "источник · host · owner/repo"; the parse error when the text (or the built-in source) does not parse.
struct ViiperSourceChoice {
    std::string stored;
    std::string toast;
};
Result<ViiperSourceChoice> check_viiper_source(std::string_view typed, Language lang);

struct PadKindRow {
    PadKind kind;
    const char* description_ru;
    const char* description_en;
};
// The four kinds in PadKind order.
const std::array<PadKindRow, 4>& pad_kind_rows();
const char* pad_kind_description(PadKind kind, Language lang);

// The trimmed field, or "steam deck {pads + 1}" when it is blank.
std::string new_pad_name(std::string_view field, size_t pad_count);

// "{name} · {kind} · bus {bus_id} · {dev_id}" under "pad created".
std::string created_pad_line(const PadInfo& pad);
// The secret, or twelve bullets while it is masked.
std::string shown_secret(const CreatedPad& pad, bool visible);

struct PadCardText {
    std::string name;  // cut for display
    std::string kind;
    std::string id;     // "id …"
    std::string bus;    // "bus … · …"
    std::string input;  // "ввод 3с"
};
PadCardText pad_card_text(const PadInfo& pad, Language lang, uint64_t now_ms);

// The two rumble bars' fill fractions (value / 255); none while both bytes are 0 (no rumble row).
std::optional<std::array<float, 2>> rumble_fill(const std::array<uint8_t, 2>& rumble);

}  // namespace trv
