/*
 * Prepares what the deck page shows: picture proportions, header and row texts in the chosen
 * language, and the watch switch. The text functions work from a status snapshot and leave
 * optional fields empty when there is nothing to show. Only the watch switch changes shared state,
 * through the atomics that the snapshot reads.
 */
#include "deck/page/deck_model.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cstdio>

namespace trv {

namespace {

std::string size_pair(uint32_t width, uint32_t height)
{
    return std::to_string(width) + "×" + std::to_string(height);
}

std::optional<std::string> shown_if_set(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return ellipsize(text, k_deck_text_display_chars);
}

}  // namespace

float deck_picture_ratio(uint32_t width, uint32_t height)
{
    // Without a reported size a 16:10 shape is assumed, which also avoids dividing by zero.
    if (width == 0 || height == 0)
        return 1.6f;
    // The floor limits a tall picture to 2.5 times its width: 100×1000 gives 0.1, raised to 0.4.
    return std::max(0.4f, float(width) / float(height));
}

PictureSize deck_picture_size(float available_width, uint32_t width, uint32_t height)
{
    // A negative available width becomes 0. At a shown width of 320, a 1280×800 picture has ratio
    // 1.6 and height 200.
    float shown = std::clamp(available_width, 0.0f, k_deck_picture_max_width);
    return { shown, shown / deck_picture_ratio(width, height) };
}

DeckHeader deck_header(const DeckViewStatus& view, Language lang, uint64_t now_ms)
{
    DeckHeader header;
    header.live = view.live;
    header.title = view.live ? tr(lang, "в эфире", "live") : tr(lang, "нет кадров", "no picture");
    if (view.width != 0 && view.height != 0)
        header.size = size_pair(view.width, view.height);
    header.page = shown_if_set(view.page);
    if (view.live)
        header.age = ago_text(view.frame_ms, now_ms);
    return header;
}

DeckRowText deck_row_text(const DeckClientStatus& client, Language lang, uint64_t now_ms)
{
    DeckRowText row;
    row.name = ellipsize(client.name, k_deck_text_display_chars);
    row.version = shown_if_set(client.version);
    if (client.width != 0 && client.height != 0)
        row.size = size_pair(client.width, client.height);
    row.page = shown_if_set(client.page);
    row.counts = fill_braces("{} {} · {}",
        { std::to_string(client.frames), tr(lang, "кадров", "frames"), byte_size_text(client.bytes) });
    row.age = ago_text(client.last_ms, now_ms);
    return row;
}

void toggle_deck_watch(bool& watching, uint64_t& frame_seq, DeckViewState& deck, uint64_t now_ms)
{
    watching = !watching;
    if (watching) {
        // Saturates instead of wrapping, since a wrapped deadline would lie in the past. The
        // deadline is stored before the flag, so a reader that sees the flag set by this call
        // doesn't pair it with the older deadline.
        deck.watch_until.store(now_ms > UINT64_MAX - k_deck_watch_ms ? UINT64_MAX : now_ms + k_deck_watch_ms);
        deck.watch_set.store(true);
        // Accepted frames are numbered from 1, so 0 matches none and the current picture counts as
        // new.
        frame_seq = 0;
    } else {
        // Clearing the flag first ends the watch at once, whatever deadline is still stored.
        deck.watch_set.store(false);
        deck.watch_until.store(0);
    }
}

}  // namespace trv
