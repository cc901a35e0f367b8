// Cover images for the deck: the bytes behind the current track's cover address (a local file, a web
// address or an inline data address), kept in the media part's one-entry cache. Any request thread calls
// it; the cache lock is held only to compare, copy and replace, never while fetching.
#pragma once

#include "server/route.hpp"
#include "trv/i18n.hpp"
#include "trv/result.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace trv {

struct MediaPart;

constexpr size_t k_max_cover_bytes = 6'291'456;
// Web covers downloading at once; a request for another is answered as having no cover.
constexpr size_t k_max_web_cover_downloads = 4;

// The cover address the current player reports (empty when none).
using PlayerArtUrl = std::function<std::string()>;

// The image at `address` (the player's own cover when empty). File and web addresses are fetched only
// when they are the player's current cover address or the one already cached, so the deck cannot use
// this to read other files of the computer or reach other hosts; a file or a web reply is answered only
// when it is a JPEG, PNG or WebP picture (refused in `lang` otherwise). Data addresses carry their bytes.
Result<std::string> cover_art_bytes(MediaPart& media, std::string_view address, const PlayerArtUrl& player_art_url,
    Language lang = Language::Russian);
// The same, asking the players (player_metadata) for the current cover address.
Result<std::string> cover_art_bytes(MediaPart& media, std::string_view address, Language lang = Language::Russian);

// GET /api/v1/media/art?url=: the image with the type its first bytes name, or 404 with the reason.
HttpReply cover_art_route(const RouteArgs& args);

}  // namespace trv
