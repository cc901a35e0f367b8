// The visualiser's capture: started by a poll, one parec and one thread that analyses every read and
// publishes the levels, ended by the idle rule (6 s without a poll) or by the end of parec's output.
#include "audio/lib/pcm.hpp"
#include "audio/sink_inputs.hpp"
#include "audio/sound_tools.hpp"
#include "spectrum/spectrum.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"

#include <cstdlib>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds k_retry_after { 15 };  // after a failed start or capture
constexpr std::chrono::seconds k_fresh_for { 2 };     // bands older than this are not answered
constexpr std::chrono::seconds k_idle_after { 5 };    // more than this many whole seconds without a poll
constexpr std::chrono::milliseconds k_read_wait { 1000 };
constexpr std::chrono::milliseconds k_pactl_deadline { 5000 };

// The cast drops the fraction: 5.9 s counts as 5. The idle test "more than 5" thus first holds at
// 6 s, and the freshness test "less than 2" holds right up to 2 s.
std::chrono::seconds whole_seconds_since(Clock::time_point then)
{
    return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - then);
}

std::optional<std::string> default_sink_monitor()
{
    auto command = default_sink_command();
    auto sink = run_process(RunOptions { .program = command.program, .args = command.args, .deadline = k_pactl_deadline });
    if (!sink.ok() || sink->timed_out || sink->exit_code != 0)
        return std::nullopt;
    std::string name = trim_copy(utf8_lossy(sink->out));
    if (name.empty())
        return std::nullopt;
    // PulseAudio names the source that records a sink's output after the sink, with ".monitor"
    // added.
    return name + ".monitor";
}

std::optional<std::string> choose_device()
{
    std::optional<std::string> device;
    // A variable that is unset, blank or not valid UTF-8 falls back to the default sink.
    if (const char* named = std::getenv("TRV_SPECTRUM_DEVICE"); named && is_valid_utf8(named) && !trim(named).empty())
        device = trim_copy(named);
    else
        device = default_sink_monitor();
    // A named device that fails this check is not replaced by the default one; the start simply
    // fails.
    if (!device || !check_capture_source(*device).ok())
        return std::nullopt;
    return device;
}

// Levels, number and time change under one lock, so a poll cannot see a new number with old
// levels.
void publish(SpectrumState& state, const SpectrumLevels& levels)
{
    std::lock_guard lock(state.mutex);
    state.bands = levels;
    ++state.seq;
    state.last_publish = Clock::now();
}

bool idle(SpectrumState& state)
{
    std::lock_guard lock(state.mutex);
    return whole_seconds_since(state.last_request) > k_idle_after;
}

// Runs until parec's output ends (a failed capture) or the polls stop (an idle one).
void spectrum_thread(std::shared_ptr<SpectrumState> state, ChildProcess parec)
{
    Fd output = parec.take_stdout();
    // The 4 is the size of one frame in bytes: a left and a right 16-bit sample.
    PcmFrameBuffer frames(k_spectrum_window_bytes, 4);
    std::vector<uint8_t> window;
    // Room for one kept window plus one full read, so the inserts below need not reallocate.
    window.reserve(2 * k_spectrum_window_bytes);
    SpectrumAnalyser analyser;
    bool failed = false;
    // The read waits at most a second, so a silent source cannot keep the idle rule from running.
    while (!idle(*state)) {
        auto read = read_pipe_within(output.get(), frames.space(), frames.space_size(), k_read_wait);
        if (read.kind == PipeRead::End) {
            failed = true;
            break;
        }
        // Nothing is published on a timeout, so after a silence of two seconds polls get no bands
        // although the capture is still active.
        if (read.kind == PipeRead::Timeout)
            continue;
        auto whole = frames.commit(read.bytes);
        window.insert(window.end(), whole.begin(), whole.end());
        if (window.size() < k_spectrum_window_bytes)
            continue;
        // Keeps the newest bytes. Once full, the window stays full: a read of 400 bytes pushes out
        // the oldest 400 and gives a new, overlapping analysis.
        window.erase(window.begin(), window.end() - k_spectrum_window_bytes);
        publish(*state, analyser.analyse(std::span<const uint8_t, k_spectrum_window_bytes>(window.data(), k_spectrum_window_bytes)));
    }
    // parec has to be gone before `active` is cleared, or the next poll could start a second one
    // beside it.
    parec.kill_and_reap();
    std::lock_guard lock(state->mutex);
    state->active = false;
    state->source.clear();
    // Only the end of the output starts the 15 s pause. After an idle stop the next poll may start
    // a capture at once.
    if (failed)
        state->last_failure = Clock::now();
}

// `starting` must be cleared as well, since a flag left set would keep later polls from trying
// again.
void record_failure(SpectrumState& state)
{
    std::lock_guard lock(state.mutex);
    state.last_failure = Clock::now();
    state.source.clear();
    state.active = false;
    state.starting = false;
}

void start_capture(const std::shared_ptr<SpectrumState>& state)
{
    auto device = choose_device();
    if (!device)
        return record_failure(*state);
    auto command = spectrum_parec_command(*device);
    // No deadline is set because the capture runs until the thread stops it.
    auto parec = spawn(SpawnOptions { .program = command.program, .args = command.args, .in = Stdio::Null,
        .out = Stdio::Pipe, .err = Stdio::Null, .deadline = std::nullopt });
    if (!parec.ok() || parec->stdout_fd() < 0)
        return record_failure(*state);
    {
        // The state is set before the thread exists. If a thread that ended quickly had already
        // cleared `active`, setting it afterwards would leave it true with no capture running, and
        // no poll would start another.
        std::lock_guard lock(state->mutex);
        state->active = true;
        state->starting = false;
        state->source = *device;
        state->last_failure.reset();
    }
    bool running = spawn_detached("trv-spectrum", ThreadRequired::No,
        [state, parec = std::move(*parec)]() mutable { spectrum_thread(state, std::move(parec)); });
    if (!running)
        record_failure(*state);
}

}  // namespace

SpectrumReply ensure_spectrum_capture(const std::shared_ptr<SpectrumState>& state)
{
    bool start = false;
    {
        std::lock_guard lock(state->mutex);
        state->last_request = Clock::now();
        // The claim is made under the same lock as the test, so of two polls arriving together
        // only one starts a capture.
        start = !state->active && !state->starting && (!state->last_failure || whole_seconds_since(*state->last_failure) >= k_retry_after);
        state->starting = state->starting || start;
    }
    // The start runs on the polling thread, so this poll waits for the device lookup. It must run
    // unlocked: start_capture takes the same mutex, which is not recursive.
    if (start)
        start_capture(state);
    std::lock_guard lock(state->mutex);
    SpectrumReply reply { .seq = state->seq, .active = state->active, .source = state->source, .bands = {} };
    // Old levels are left out, but the number, the source and `active` are still reported.
    if (state->last_publish && whole_seconds_since(*state->last_publish) < k_fresh_for)
        reply.bands.assign(state->bands.begin(), state->bands.end());
    return reply;
}

}  // namespace trv
