/*
 * Removes null sinks that an earlier run left in the sound server and gives their streams an
 * audible output again. One listing of the sinks decides what goes; the streams are moved first
 * and the modules unloaded after. The control lock is held from the listing to the last unload, so
 * the set of our sinks does not change through a start or stop in between. A failed sink listing
 * ends the run with zero counts, while later failures only lower them.
 */
#include "audio/leftover_sinks.hpp"

#include "audio/capture.hpp"
#include "audio/sink_inputs.hpp"
#include "audio/sound_tools.hpp"
#include "trv/event_log.hpp"
#include "trv/process.hpp"
#include "trv/threads.hpp"

#include <algorithm>

namespace trv {

namespace {

Result<std::string> run_pactl(const ToolCommand& command)
{
    return run_capture(RunOptions { .program = command.program, .args = command.args, .deadline = k_pactl_deadline });
}

// Where the streams go back: the default output, unless that is one of the sinks being removed (the
// server may have picked it when the user's own output went away); then the first other output.
std::string return_sink(const std::vector<SinkEntry>& sinks, const std::vector<SinkEntry>& removed)
{
    auto current = run_pactl(default_sink_command());
    bool default_removed = current.ok()
        && std::any_of(removed.begin(), removed.end(), [&](const SinkEntry& sink) { return sink.name == *current; });
    if (!default_removed)
        return "@DEFAULT_SINK@";
    // Skips every sink of ours, including the running capture's, which `removed` does not contain.
    // With no other sink the server's default is all that remains.
    for (const auto& sink : sinks) {
        if (!sink.made_by_us)
            return sink.name;
    }
    return "@DEFAULT_SINK@";
}

// Empty when nothing runs or the capture uses no null sink. The id is copied so that the capture
// lock is not held during the pactl calls.
std::string running_module(AudioPart& audio)
{
    std::lock_guard lock(audio.capture_mutex);
    return audio.capture && audio.capture->routing ? audio.capture->routing->module_id : std::string();
}

}  // namespace

LeftoverSinks remove_leftover_null_sinks(AudioPart& audio)
{
    std::lock_guard control(audio.control_mutex);
    auto listing = run_pactl(list_sinks_command());
    if (!listing.ok())
        return {};
    auto sinks = sinks_from_json(*listing, k_null_sink_name, k_null_sink_description);
    std::string keep = running_module(audio);
    std::vector<SinkEntry> removed;
    for (const auto& sink : sinks) {
        // A sink without a module id cannot be unloaded and is left alone, which also means an
        // empty `keep` excludes nothing.
        if (sink.made_by_us && !sink.module_id.empty() && sink.module_id != keep)
            removed.push_back(sink);
    }
    if (removed.empty())
        return {};

    LeftoverSinks result;
    std::vector<uint32_t> indexes;
    for (const auto& sink : removed)
        indexes.push_back(sink.index);
    auto streams = run_pactl(list_sink_inputs_command());
    // Chosen once, before the unloads, since removing a sink can change the server's default.
    std::string target = return_sink(sinks, removed);
    // If the streams cannot be listed, nothing is moved but the sinks are still unloaded.
    for (uint32_t stream : streams.ok() ? streams_on_sinks(*streams, indexes) : std::vector<uint32_t> {}) {
        if (run_pactl(move_sink_input_command(stream, target)).ok())
            ++result.streams;
    }
    for (const auto& sink : removed) {
        if (run_pactl(unload_module_command(sink.module_id)).ok())
            ++result.sinks;
    }
    return result;
}

void start_leftover_sink_removal(std::shared_ptr<AudioPart> audio, std::shared_ptr<EventLog> log)
{
    // The thread shares ownership of the part and the log, so both outlive the caller. Nothing is
    // logged unless a sink was actually unloaded, even if streams were moved.
    spawn_detached("trv-audio-sinks", ThreadRequired::No, [audio = std::move(audio), log = std::move(log)] {
        auto removed = remove_leftover_null_sinks(*audio);
        if (removed.sinks > 0)
            log->log("info", "звук: убран виртуальный выход " + std::string(k_null_sink_name) + ", оставшийся от прошлого запуска ("
                    + std::to_string(removed.sinks) + "); потоков возвращено на основной выход: " + std::to_string(removed.streams));
    });
}

}  // namespace trv
