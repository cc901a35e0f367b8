#include "deck/sound.hpp"

#include "audio/sound_tools.hpp"
#include "server/reply.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;


uint64_t elapsed_since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

// Writes all of `bytes` into a non-blocking pipe, waiting for room at most until `limit` has passed: a
// player that stops reading must not hold the slot's lock (and with it the watchdog and shutdown).
Result<void> write_within(int fd, std::string_view bytes, std::chrono::milliseconds limit)
{
    auto end = Clock::now() + limit;
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return make_error(system_error_text(errno));
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0) {
            auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
            return make_error("плеер не читает вход " + std::to_string(seconds) + " с");
        }
        pollfd ready { fd, POLLOUT, 0 };
        // A hang-up shows as POLLERR: the next write then reports the broken pipe.
        if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR)
            return make_error(system_error_text(errno));
    }
    return {};
}

Result<ChildProcess> start_player(PcmFormat format)
{
    auto candidates = deck_player_candidates(format);
    if (candidates.empty())
        return make_error("нужен pw-cat или paplay (PipeWire или PulseAudio)");
    Error last;
    for (const auto& options : candidates) {
        auto child = spawn(options);
        if (child.ok()) {
            ::fcntl(child->stdin_fd(), F_SETFL, O_NONBLOCK);
            return child;
        }
        last = child.take_error();
    }
    return last;
}

}  // namespace

PcmFormat deck_pcm_format(std::string_view query)
{
    PcmFormat format;
    if (auto rate = query_int(query, "rate"))
        format.rate = static_cast<uint32_t>(std::clamp<uint64_t>(*rate, 8000, 192000));
    if (auto channels = query_int(query, "channels")) {
        // Taken as an 8-bit number first, so 258 reads as 2.
        auto low = static_cast<uint8_t>(*channels);
        format.channels = std::clamp<uint8_t>(low, 1, 8);
    }
    return format;
}

std::vector<SpawnOptions> deck_player_candidates(PcmFormat format)
{
    std::vector<SpawnOptions> candidates;
    auto add = [&](ToolCommand command) {
        candidates.push_back({ .program = std::move(command.program), .args = std::move(command.args), .in = Stdio::Pipe });
    };
    // A pw-cat that refuses "--raw" exits at once, and every chunk would fail without paplay being tried.
    if (command_exists("pw-cat") && pipewire_takes_raw("pw-cat"))
        add(pw_cat_playback_command(format.rate, format.channels));
    if (command_exists("paplay"))
        add(paplay_playback_command(format.rate, format.channels));
    return candidates;
}

Result<uint64_t> play_deck_chunk(DeckSoundPlayer& sound, PcmFormat format, std::string_view pcm,
    std::chrono::milliseconds write_limit)
{
    // Players leaving the slot are ended after its lock is released.
    std::optional<ChildProcess> replaced;
    std::optional<ChildProcess> failed;
    auto result = [&]() -> Result<uint64_t> {
        std::lock_guard lock(sound.player.mutex);
        auto& slot = sound.player.child;
        if (!slot || sound.player_rate != format.rate || sound.player_channels != format.channels) {
            auto started = TRY(start_player(format));
            replaced = std::exchange(slot, std::move(started));
            sound.player_rate = format.rate;
            sound.player_channels = format.channels;
            sound.player_started.notify();
        }
        if (slot->stdin_fd() < 0)
            return make_error("плеер закрыл вход");
        auto written = write_within(slot->stdin_fd(), pcm, write_limit);
        if (!written.ok()) {
            failed = std::exchange(slot, std::nullopt);
            return make_error("звук не принят: " + written.error());
        }
        sound.last_chunk_ms = now_ms();
        return sound.bytes.fetch_add(pcm.size()) + pcm.size();
    }();
    // The old format's player plays what it holds and ends at the end of its input; it is reaped then.
    if (replaced)
        replaced->detach();
    if (failed)
        failed->kill_and_reap();
    return result;
}

void deck_sound_tick(DeckSoundPlayer& sound, uint64_t now)
{
    uint64_t last = sound.last_chunk_ms;
    if (last != 0 && elapsed_since(now, last) >= k_deck_silence_ms)
        kill_stream_child(sound.player);
}

void stream_watchdog(std::shared_ptr<DeckSoundPlayer> sound, std::shared_ptr<const StopSignal> stop)
{
    while (!stop->requested()) {
        uint64_t now = now_ms();
        deck_sound_tick(*sound, now);
        bool running = false;
        {
            std::lock_guard lock(sound->player.mutex);
            running = sound->player.child.has_value();
        }
        // The next round is due when the running player would have gone silent for long enough (a player
        // before its first chunk is never ended by a round, so it has nothing to time).
        uint64_t last = sound->last_chunk_ms;
        std::optional<std::chrono::milliseconds> until_silent;
        if (running && last != 0)
            until_silent = std::chrono::milliseconds(k_deck_silence_ms - std::min(elapsed_since(now, last), k_deck_silence_ms));
        pollfd started { sound->player_started.fd(), POLLIN, 0 };
        if (wait_or_stop(*stop, { &started, 1 }, until_silent) == Woken::Ready)
            sound->player_started.clear();
    }
}

}  // namespace trv
