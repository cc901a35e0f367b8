#include "deck/deck.hpp"

#include "trv/json_list.hpp"
#include "trv/paths.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

namespace trv {

namespace {

constexpr uint64_t k_online_ms = 12000;
constexpr uint64_t k_silence_ms = 1500;
constexpr std::chrono::milliseconds k_watchdog_period { 500 };

uint64_t elapsed_since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

bool client_order(const DeckClientStatus& a, const DeckClientStatus& b)
{
    if (a.online != b.online)
        return a.online;
    if (a.last_ms != b.last_ms)
        return a.last_ms > b.last_ms;
    return a.name < b.name;
}

}  // namespace

DeckViewStatus deck_view_snapshot(DeckViewState& deck)
{
    DeckViewStatus status;
    uint64_t now = now_ms();
    {
        std::lock_guard lock(deck.mutex);
        if (deck.frame) {
            status.page = deck.frame->page;
            status.frame_ms = deck.frame->ts_ms;
            status.width = deck.frame->width;
            status.height = deck.frame->height;
            status.seq = deck.frame->seq;
            status.live = elapsed_since(now, deck.frame->ts_ms) < k_online_ms;
        }
        for (const auto& [id, client] : deck.clients) {
            status.clients.push_back(DeckClientStatus {
                .id = client.id,
                .name = client.name,
                .page = client.page,
                .version = client.version,
                .width = client.width,
                .height = client.height,
                .last_ms = client.last_ms,
                .online = elapsed_since(now, client.last_ms) < k_online_ms,
                .frames = client.frames,
                .bytes = client.bytes,
            });
        }
    }
    std::stable_sort(status.clients.begin(), status.clients.end(), client_order);
    status.watched = deck.watch_set && now_ms() < deck.watch_until;
    return status;
}

std::optional<std::string> deck_frame_snapshot(DeckViewState& deck)
{
    std::lock_guard lock(deck.mutex);
    if (!deck.frame)
        return std::nullopt;
    return deck.frame->jpeg;
}

void stream_watchdog(std::shared_ptr<DeckSoundPlayer> player, std::shared_ptr<std::atomic<bool>> stop)
{
    while (!*stop) {
        std::this_thread::sleep_for(k_watchdog_period);
        if (*stop)
            return;
        uint64_t last = player->last_chunk_ms;
        // last_chunk_ms stays as it is, so later rounds find the slot empty until a chunk starts a player.
        if (last != 0 && elapsed_since(now_ms(), last) >= k_silence_ms)
            kill_stream_child(player->player);
    }
}

void write_json(JsonWriter& w, const DeckClientStatus& c)
{
    w.begin_object();
    w.field("id", c.id);
    w.field("name", c.name);
    w.field("page", c.page);
    w.field("version", c.version);
    w.field("width", c.width);
    w.field("height", c.height);
    w.field("last_ms", c.last_ms);
    w.field("online", c.online);
    w.field("frames", c.frames);
    w.field("bytes", c.bytes);
    w.end_object();
}

void write_json(JsonWriter& w, const DeckViewStatus& s)
{
    w.begin_object();
    w.field("live", s.live);
    w.field("frame_ms", s.frame_ms);
    w.field("width", s.width);
    w.field("height", s.height);
    w.field("page", s.page);
    w.field("seq", s.seq);
    w.field("watched", s.watched);
    w.key("clients");
    write_json_list(w, s.clients);
    w.end_object();
}

}  // namespace trv
