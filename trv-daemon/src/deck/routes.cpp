#include "deck/deck.hpp"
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
    uint64_t until = now > std::numeric_limits<uint64_t>::max() - k_deck_watch_ms ? std::numeric_limits<uint64_t>::max()
                                                                                   : now + k_deck_watch_ms;
    deck.watch_until.store(until, std::memory_order_relaxed);
    deck.watch_set.store(true, std::memory_order_relaxed);
    return respond_record(deck_view_snapshot(deck));
}

HttpReply deck_want_route(const RouteArgs& args)
{
    auto& deck = *args.state.deck;
    bool want = deck.watch_set.load(std::memory_order_relaxed) && now_ms() < deck.watch_until.load(std::memory_order_relaxed);
    JsonWriter writer;
    writer.begin_object().field("fps", uint32_t { 60 }).field("want", want).end_object();
    return respond_json(writer.take());
}

HttpReply deck_frame_route(const RouteArgs& args)
{
    auto frame = deck_frame_snapshot(*args.state.deck);
    if (!frame)
        return respond_error(404, "дека ещё не присылала кадров");
    return respond_bytes("image/jpeg", std::move(*frame));
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/deck", Access::Token, deck_view_route },
    { Method::Get, "/api/v1/deck/want", Access::Token, deck_want_route },
    { Method::Get, "/api/v1/deck/frame", Access::Token, deck_frame_route },
    { Method::Post, "/api/v1/deck/frame", Access::Token, feature_unavailable },
    { Method::Post, "/api/v1/deck/audio", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable deck_routes() { return k_routes; }

}  // namespace trv
