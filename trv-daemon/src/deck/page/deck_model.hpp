// The steam deck page's rules without drawing: the picture area's size, the header's state, the texts of
// a deck's row, byte counts as size texts, and the watch toggle's effect on the daemon's watcher.
// Pure functions over values, except the toggle, which writes the deck-view state's two atomics; any thread.
#pragma once

#include "trv/text.hpp"

#include "deck/deck.hpp"
#include "trv/i18n.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace trv {

// Deck texts come from any paired client: cut for display.
constexpr size_t k_deck_text_display_chars = 200;
constexpr float k_deck_picture_max_width = 760;

// width / height of the latest frame, at least 0.4; 1.6 while either side is 0.
float deck_picture_ratio(uint32_t width, uint32_t height);
struct PictureSize {
    float width = 0;
    float height = 0;
};
// The available width (at most 760) and the height that keeps the ratio.
PictureSize deck_picture_size(float available_width, uint32_t width, uint32_t height);


struct DeckHeader {
    bool live = false;
    std::string title;                // "в эфире" or "нет кадров"
    std::optional<std::string> size;  // "1280×800" when both sides are known
    std::optional<std::string> page;  // the deck's page, cut for display
    std::optional<std::string> age;   // only while live
};
DeckHeader deck_header(const DeckViewStatus& view, Language lang, uint64_t now_ms);

struct DeckRowText {
    std::string name;
    std::optional<std::string> version;
    std::optional<std::string> size;
    std::optional<std::string> page;
    std::string counts;  // "12 кадров · 1.5 KB"
    std::string age;
};
DeckRowText deck_row_text(const DeckClientStatus& client, Language lang, uint64_t now_ms);

// Flips `watching`. On: the watcher deadline set to now + 8 s and `frame_seq` to 0 (load the newest
// frame at once). Off: the deadline and its flag cleared, so the deck is told nobody watches.
void toggle_deck_watch(bool& watching, uint64_t& frame_seq, DeckViewState& deck, uint64_t now_ms);

}  // namespace trv
