#include "pads/feeder.hpp"

#include "trv/threads.hpp"
#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto k_receive_wait = 150ms;
constexpr auto k_rest_after = 900ms;

// A Switch 2 Pro output record: 32 bytes of HD rumble (left 16, right 16), then a flags byte and the
// player-LED mask. Only a record flagged as rumble carries amplitudes; an LED command leaves zeros there.
constexpr size_t k_ns2pro_rumble_bytes = 32;
constexpr size_t k_ns2pro_flags_at = 32;
constexpr uint8_t k_ns2pro_rumble_flag = 0x01;

constexpr std::string_view k_stream_closed_text = "VIIPER закрыл поток устройства: сервер остановлен или устройство удалено";

void end_feeding(Pad& pad)
{
    std::lock_guard lock(pad.link_mutex);
    pad.feeding = false;
    pad.connected = false;
}

void store_rumble(Pad& pad, std::span<const uint8_t> report)
{
    auto motors = rumble_motors(pad.kind, report);
    if (!motors)
        return;
    std::lock_guard lock(pad.rumble_mutex);
    pad.rumble = *motors;
}

// The pad's stream is gone: the pad stays listed with the first reason, takes no more input, and is
// stale, so its VIIPER ids are never used again. Either of the stream's threads may get here first.
void fail_pad(Pad& pad, EventLog& log, const std::string& failure)
{
    pad.stale = true;
    {
        std::lock_guard lock(pad.error_mutex);
        if (!pad.error.empty())
            return;
        pad.error = failure;
    }
    log.log("warn", "пад «" + log_text(pad.name) + "»: " + log_text(failure));
}

// On the output reader: the server ended the stream. Closing the channel wakes the feeder, which then
// closes the stream and clears `connected`; clearing it here already shows the loss at once.
void lose_stream(Pad& pad, EventLog& log, const std::string& read_failure)
{
    fail_pad(pad, log, read_failure.empty() ? std::string(k_stream_closed_text) : "поток устройства: " + read_failure);
    end_feeding(pad);
    pad.input.close();
}

// Marks the feeder's thread done when it leaves, by any path, after its last use of the stream.
struct FeederDone {
    Pad& pad;
    ~FeederDone()
    {
        {
            std::lock_guard lock(pad.link_mutex);
            pad.feeder_running = false;
        }
        pad.feeder_ended.notify_all();
    }
};

void pad_feeder_thread(std::shared_ptr<Pad> pad, std::shared_ptr<EventLog> log, std::unique_ptr<viiper::DeviceStream> stream)
{
    FeederDone done { *pad };
    // Without a reader the pad still takes input; it only gives no rumble and notices a lost stream only
    // when a write fails. The pad outlives the reader: closing the stream below joins it.
    (void)viiper::on_output(
        *stream, pad->kind, [raw = pad.get()](std::span<const uint8_t> report) { store_rumble(*raw, report); },
        [raw = pad.get(), log](const std::string& failure) { lose_stream(*raw, *log, failure); });
    auto last = Clock::now();
    bool neutral_sent = false;
    viiper::PadState state;
    const viiper::PadState neutral;
    while (!pad->stop.load()) {
        auto received = pad->input.receive(state, k_receive_wait);
        if (received == PadChannel::Received::Closed)
            break;
        if (received == PadChannel::Received::State) {
            if (auto sent = send_pad_state(*stream, state, pad->kind); !sent.ok()) {
                fail_pad(*pad, *log, sent.error());
                end_feeding(*pad);
                viiper::drop_device_stream(std::move(stream));
                return;
            }
            last = Clock::now();
            neutral_sent = false;
        } else if (!neutral_sent && Clock::now() - last > k_rest_after) {
            (void)send_pad_state(*stream, neutral, pad->kind);
            neutral_sent = true;
        }
    }
    (void)send_pad_state(*stream, neutral, pad->kind);
    viiper::drop_device_stream(std::move(stream));
    end_feeding(*pad);
}

}  // namespace

std::optional<std::array<uint8_t, 2>> rumble_motors(PadKind kind, std::span<const uint8_t> report)
{
    auto at = [&report](size_t index) -> uint8_t { return index < report.size() ? report[index] : 0; };
    switch (kind) {
    case PadKind::Xbox360:  // [large (left), small (right)]
        return std::array { at(0), at(1) };
    case PadKind::DualShock4:  // [small, large, R, G, B, flash on, flash off]
    case PadKind::DualSense:  // [small, large, R, G, B, player LEDs]
        return std::array { at(1), at(0) };
    case PadKind::SwitchPro:
        break;
    }
    if (!(at(k_ns2pro_flags_at) & k_ns2pro_rumble_flag))
        return std::nullopt;
    // HD rumble carries amplitudes, not motor bytes: the strongest byte drives both motors, and silence
    // (all zero) stops them.
    auto rumble = report.first(std::min(report.size(), k_ns2pro_rumble_bytes));
    uint8_t strongest = rumble.empty() ? 0 : *std::max_element(rumble.begin(), rumble.end());
    return std::array { strongest, strongest };
}

Result<void> send_pad_state(viiper::DeviceStream& stream, const viiper::PadState& state, PadKind kind)
{
    auto report = viiper::encode_input_report(kind, state);
    return viiper::send_report(stream, report.view());
}

bool start_pad_feeder(std::shared_ptr<Pad> pad, std::shared_ptr<EventLog> log, std::unique_ptr<viiper::DeviceStream> stream)
{
    return spawn_detached("trv-pad-feed", ThreadRequired::No,
        [pad = std::move(pad), log = std::move(log), stream = std::move(stream)]() mutable {
            pad_feeder_thread(std::move(pad), std::move(log), std::move(stream));
        });
}

void stop_pad(Pad& pad)
{
    pad.stop = true;
    pad.input.close();
    // The feeder sends the resting state and closes the stream before the pad's device is removed (and
    // before the daemon goes on to end); a feeder stuck on a write is not waited for longer.
    std::unique_lock lock(pad.link_mutex);
    pad.feeder_ended.wait_for(lock, k_feeder_stop_wait, [&pad] { return !pad.feeder_running; });
}

}  // namespace trv
