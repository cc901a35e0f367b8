// The deck's sound on the computer: one player process (pw-cat or paplay) fed raw PCM chunks through its
// input pipe, kept while chunks of one format keep coming. Request threads write under the slot's lock,
// each write bounded by a deadline; the "trv-deck-audio" watchdog and shutdown take the same lock to end it.
#pragma once

#include "trv/process.hpp"
#include "trv/result.hpp"
#include "trv/wake.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

constexpr std::chrono::milliseconds k_deck_write_limit { 2000 };  // how long one chunk may wait on the player
constexpr uint64_t k_deck_silence_ms = 1500;  // no chunk for this long ends the player

struct DeckSoundPlayer {
    std::atomic<uint64_t> last_chunk_ms { 0 };  // wall-clock ms of the newest chunk played; 0: none yet
    std::atomic<uint64_t> bytes { 0 };          // written to players since start
    ChildSlot player;
    // The format the player in `player` was started with; guarded by player.mutex.
    uint32_t player_rate = 0;
    uint8_t player_channels = 0;
    // Notified when a player starts: the watchdog sleeps without a time limit while none runs.
    WakeEvent player_started;
};

// Signed 16-bit little-endian PCM, channels interleaved.
struct PcmFormat {
    uint32_t rate = 48000;  // Hz, 8000..192000
    uint8_t channels = 2;   // 1..8
};

// "rate" and "channels" of the chunk's query, clamped; absent or not a number gives 48000 and 2.
PcmFormat deck_pcm_format(std::string_view query);

// The players to try, in order, for that format: pw-cat (when found and it takes "--raw"), then paplay
// (when found). Empty when neither is there.
std::vector<SpawnOptions> deck_player_candidates(PcmFormat format);

// Writes one chunk into the player of that format, starting one first when none runs with it. The player
// it replaces gets the end of its input and plays out on its own. A write the player does not take within
// `write_limit` fails like a broken pipe: that player is taken out and killed. On success, the bytes
// written to players since start; errors are the texts the route answers with 503.
Result<uint64_t> play_deck_chunk(DeckSoundPlayer& sound, PcmFormat format, std::string_view pcm,
    std::chrono::milliseconds write_limit = k_deck_write_limit);

// One watchdog round at wall-clock `now_ms`: ends the player once no chunk came for 1500 ms.
// `last_chunk_ms` stays, so later rounds find the slot empty until a chunk starts a new player.
void deck_sound_tick(DeckSoundPlayer& sound, uint64_t now_ms);

// Thread body of "trv-deck-audio" until the stop is asked for: a round whenever a running player would have
// gone 1500 ms without a chunk; while no player runs it sleeps until one starts.
void stream_watchdog(std::shared_ptr<DeckSoundPlayer> sound, std::shared_ptr<const StopSignal> stop);

}  // namespace trv
