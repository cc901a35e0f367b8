/*
 * Keeps the newest picture uploaded by any deck and a bounded list of the decks that sent one. An
 * upload's query becomes a DeckUpload, which accept_deck_frame stores together with the picture
 * under the state's mutex. The snapshot functions copy out under the same mutex, so sorting, JSON
 * writing and sending work on private copies. One silence limit of 12 seconds decides whether the
 * picture is live, whether a deck is online and whether its entry may be replaced.
 */
#include "deck/deck.hpp"

#include "server/reply.hpp"
#include "trv/json_list.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr uint64_t k_online_ms = 12000;
constexpr uint64_t k_max_side = 8192;

// The times are wall-clock and can step back, or a frame can arrive after `now` was read. Such a
// later `then` counts as no time passed, where plain subtraction would wrap to a huge age and show
// the deck as offline.
uint64_t elapsed_since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

bool client_order(const DeckClientStatus& a, const DeckClientStatus& b)
{
    if (a.online != b.online)
        return a.online;
    if (a.last_ms != b.last_ms)
        return a.last_ms > b.last_ms;
    return a.name < b.name;
}

// The trimmed value, cut to k_deck_max_text bytes without splitting a character.
std::string query_text(std::string_view query, std::string_view key)
{
    std::string value = query_param(query, key).value_or("");
    std::string_view text = trim(value);
    if (text.size() > k_deck_max_text) {
        // Steps back while the first byte to be dropped is a UTF-8 continuation byte. With a
        // two-byte character at bytes 255 and 256, the end moves from 256 to 255 and the whole
        // character goes. Reading text[end] is within bounds because the text is longer than the
        // limit.
        size_t end = k_deck_max_text;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text = text.substr(0, end);
    }
    return std::string(text);
}

uint32_t query_side(std::string_view query, std::string_view key)
{
    // The limit is applied before narrowing to 32 bits, so 9000 becomes 8192 and a value above the
    // 32-bit range can't wrap to a small one. A missing value becomes 0.
    return static_cast<uint32_t>(std::min(query_int(query, key).value_or(0), k_max_side));
}

// Room for a new deck: the longest-silent offline entry goes. False when every listed deck is online.
bool make_room(std::map<std::string, DeckClient>& clients, uint64_t now)
{
    if (clients.size() < k_deck_max_clients)
        return true;
    auto oldest = clients.end();
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        // Exact complement of the online test in the snapshot: a deck silent for 12000 ms is
        // offline, at 11999 ms it still holds its place.
        bool offline = elapsed_since(now, it->second.last_ms) >= k_online_ms;
        if (offline && (oldest == clients.end() || it->second.last_ms < oldest->second.last_ms))
            oldest = it;
    }
    if (oldest == clients.end())
        return false;
    clients.erase(oldest);
    return true;
}

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

void update_client(DeckClient& client, const DeckUpload& upload, size_t bytes, uint64_t now)
{
    // An upload without a name keeps the one reported earlier, while page, version and size are
    // overwritten even when empty or 0.
    if (!upload.name.empty())
        client.name = upload.name;
    client.page = upload.page;
    client.version = upload.version;
    client.width = upload.width;
    client.height = upload.height;
    client.last_ms = now;
    client.frames = saturating_add(client.frames, 1);
    client.bytes = saturating_add(client.bytes, bytes);
    // Runs after the name update so that a deck which never named itself is listed under its id.
    if (client.name.empty())
        client.name = client.id;
}

}  // namespace

DeckUpload deck_upload_from_query(std::string_view query)
{
    DeckUpload upload {
        .device = query_text(query, "device"),
        .name = query_text(query, "name"),
        .page = query_text(query, "page"),
        .version = query_text(query, "version"),
        .width = query_side(query, "width"),
        .height = query_side(query, "height"),
    };
    // Uploads that name no device therefore share one entry in the client list.
    if (upload.device.empty())
        upload.device = "deck";
    return upload;
}

void accept_deck_frame(DeckViewState& deck, const DeckUpload& upload, std::string jpeg, uint64_t now)
{
    // Read before the picture is moved into the frame, after which the string no longer has its
    // size.
    size_t bytes = jpeg.size();
    std::lock_guard lock(deck.mutex);
    deck.seq += 1;
    auto client = deck.clients.find(upload.device);
    // Only an unknown device needs room. If the list is full of online decks, `client` stays at
    // end(): the frame is still stored and numbered, but its deck gets no entry. Erasing another
    // entry leaves the map's end iterator valid, so the check below still holds.
    if (client == deck.clients.end() && make_room(deck.clients, now))
        client = deck.clients.emplace(upload.device, DeckClient { .id = upload.device }).first;
    if (client != deck.clients.end())
        update_client(client->second, upload, bytes, now);
    deck.frame = DeckFrame {
        .jpeg = std::move(jpeg),
        .page = upload.page,
        .ts_ms = now,
        .seq = deck.seq,
        .width = upload.width,
        .height = upload.height,
    };
}

DeckViewStatus deck_view_snapshot(DeckViewState& deck)
{
    DeckViewStatus status;
    // Taken once, so the picture and all decks are judged against the same moment.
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
    // Both watch values are atomics, so they are read outside the lock. The flag is tested first
    // because the deadline counts only while it is set.
    status.watched = deck.watch_set && now_ms() < deck.watch_until;
    return status;
}

std::optional<std::string> deck_frame_snapshot(DeckViewState& deck)
{
    std::lock_guard lock(deck.mutex);
    if (!deck.frame)
        return std::nullopt;
    // Returns a copy made under the lock, because the next upload replaces the stored picture.
    return deck.frame->jpeg;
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
