/*
 * Connects decks with their viewers over HTTP. A viewer's poll sets a watch deadline, the deck
 * asks whether that deadline still lies ahead, and then posts jpeg frames and sound chunks. The
 * handlers share the deck-view state, where the deadline and its flag are atomics. Sound is
 * refused when nobody watches, while an uploaded frame is accepted without that check.
 */
#include "deck/deck.hpp"
#include "deck/sound.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <limits>

namespace trv {

namespace {

// A viewer's poll keeps the deck sending frames for k_deck_watch_ms.
HttpReply deck_view_route(const RouteArgs& args)
{
    auto& deck = *args.state.deck;
    uint64_t now = now_ms();
    // Stops at the largest value instead of wrapping round: a wrapped sum would be a small number,
    // a deadline long past, and the deck would be told nobody watches.
    uint64_t until = now > std::numeric_limits<uint64_t>::max() - k_deck_watch_ms ? std::numeric_limits<uint64_t>::max()
                                                                                   : now + k_deck_watch_ms;
    deck.watch_until.store(until, std::memory_order_relaxed);
    deck.watch_set.store(true, std::memory_order_relaxed);
    return respond_record(deck_view_snapshot(deck));
}

// Needs both the flag and a deadline still ahead; at the exact millisecond of the deadline the
// answer is already no.
HttpReply deck_want_route(const RouteArgs& args)
{
    auto& deck = *args.state.deck;
    bool want = deck.watch_set.load(std::memory_order_relaxed) && now_ms() < deck.watch_until.load(std::memory_order_relaxed);
    JsonWriter writer;
    writer.begin_object().field("fps", uint32_t { 60 }).field("want", want).end_object();
    return respond_json(writer.take());
}

// Sets no watch deadline itself, so a viewer that only fetches frames does not keep the deck
// sending.
HttpReply deck_frame_route(const RouteArgs& args)
{
    auto frame = deck_frame_snapshot(*args.state.deck);
    if (!frame)
        return respond_error(404, "дека ещё не присылала кадров");
    return respond_bytes("image/jpeg", std::move(*frame));
}

HttpReply deck_upload_route(const RouteArgs& args)
{
    auto& request = args.request;
    // A request without a body reader counts as an empty body and gets the 400 below.
    auto body = request.read_body_bytes ? request.read_body_bytes(k_deck_max_frame) : Result<std::string>(std::string());
    if (!body.ok())
        return respond_error(400, "кадр не прочитан: " + body.error());
    if (body->empty())
        return respond_error(400, "пустой кадр");
    // A jpeg starts with the bytes FF D8; nothing further is checked here. The casts matter where
    // char is signed, as 0xFF would then read as -1 and never match.
    if (body->size() < 2 || static_cast<unsigned char>((*body)[0]) != 0xFF || static_cast<unsigned char>((*body)[1]) != 0xD8)
        return respond_error(415, "кадр должен быть jpeg");
    accept_deck_frame(*args.state.deck, deck_upload_from_query(request.query()), std::move(*body), now_ms());
    JsonWriter writer;
    writer.begin_object().field("ok", true).end_object();
    return respond_json(writer.take());
}

constexpr size_t k_max_chunk = 524'288;  // bytes of one sound chunk; the rest stays unread

HttpReply deck_audio_route(const RouteArgs& args)
{
    auto& deck = *args.state.deck;
    // The opposite of the "want" answer, tested before the body is read so that an unwanted chunk
    // costs little.
    if (!deck.watch_set.load(std::memory_order_relaxed) || now_ms() >= deck.watch_until.load(std::memory_order_relaxed))
        return respond_error(409, "экран деки никто не смотрит");
    auto& request = args.request;
    auto body = request.read_body_bytes ? request.read_body_bytes(k_max_chunk) : Result<std::string>(std::string());
    if (!body.ok())
        return respond_error(400, "звук не прочитан: " + body.error());
    if (body->empty())
        return respond_error(400, "пустой кусок звука");
    // May hold this request while the player makes room, up to the write limit. The result is a
    // running total: after first chunks of 1000 and 500 bytes the second reply says 1500.
    auto bytes = play_deck_chunk(*args.state.deck_sound, deck_pcm_format(request.query()), *body);
    if (!bytes.ok())
        return respond_error(503, bytes.error());
    JsonWriter writer;
    writer.begin_object().field("bytes", *bytes).field("ok", true).end_object();
    return respond_json(writer.take());
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/deck", Access::Token, deck_view_route },
    { Method::Get, "/api/v1/deck/want", Access::Token, deck_want_route },
    { Method::Get, "/api/v1/deck/frame", Access::Token, deck_frame_route },
    { Method::Post, "/api/v1/deck/frame", Access::Token, deck_upload_route },
    { Method::Post, "/api/v1/deck/audio", Access::Token, deck_audio_route },
};

}  // namespace

// The table has static storage, so what is returned stays valid for the whole run.
RouteTable deck_routes() { return k_routes; }

}  // namespace trv
