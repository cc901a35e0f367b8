/*
 * Connects recorder processes to the queue, and sets up and undoes the null-sink route. Each
 * reader is a detached thread that owns its pipe end, shares the queue and carries its capture's
 * generation, so one that outlives its capture cannot feed or close the next. The null-sink path
 * loads the sink, moves the picked streams into it and records its monitor; a failure after the
 * load goes through undo_null_sink_routing before the error is returned.
 */
#include "audio/capture_tools.hpp"

#include "audio/lib/pcm.hpp"
#include "audio/mixer.hpp"
#include "audio/sink_inputs.hpp"
#include "audio/sound_tools.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"

#include <algorithm>
#include <thread>

namespace trv {

namespace {

constexpr size_t k_capture_read_size = 8192;
constexpr size_t k_error_read_size = 2048;
constexpr size_t k_error_text_limit = 4096;
constexpr size_t k_error_text_keep = 2048;
// The longest a reader sits on a silent pipe before it can look at the generation again.
constexpr std::chrono::milliseconds k_read_wait { 1000 };
constexpr std::chrono::milliseconds k_sink_settle { 320 };

Result<std::string> run_pactl(const ToolCommand& command)
{
    return run_capture(RunOptions { .program = command.program, .args = command.args, .deadline = k_pactl_deadline });
}

void capture_reader_thread(Fd output, std::shared_ptr<AudioQueue> queue, uint64_t generation, uint32_t channels)
{
    // Two bytes per 16-bit sample, so a stereo frame is 4 bytes.
    PcmFrameBuffer frames(k_capture_read_size, channels * 2);
    while (true) {
        // A timeout is not an end: a silent tool keeps its reader, which just checks the
        // generation and waits again.
        auto read = read_pipe_within(output.get(), frames.space(), frames.space_size(), k_read_wait);
        if (read.kind == PipeRead::End)
            break;
        // A replaced capture's reader ends at once, even while its tool is still being killed.
        if (queue->generation() != generation)
            return;
        if (read.kind == PipeRead::Data) {
            auto whole = frames.commit(read.bytes);
            // push_for checks the generation once more, because a reset can fall between the check
            // above and this push. A refusal is ignored here; a later round ends the thread.
            queue->push_for(generation, whole.data(), whole.size());
        }
    }
    queue->close_for(generation);
}

void error_reader_thread(Fd errors, std::shared_ptr<AudioQueue> queue, uint64_t generation)
{
    std::string text;
    uint8_t buffer[k_error_read_size];
    while (true) {
        auto read = read_pipe_within(errors.get(), buffer, sizeof buffer, k_read_wait);
        if (read.kind == PipeRead::End)
            break;
        // Checked only on silence; a replaced tool that still writes is read on, and
        // set_error_text_for guards the result by generation.
        if (read.kind == PipeRead::Timeout && queue->generation() != generation)
            return;
        // A timeout carries 0 bytes, so it appends nothing.
        text.append(reinterpret_cast<const char*>(buffer), read.bytes);
        keep_error_tail(text);
    }
    // Decoded once at the end, so a character split between two reads is not replaced.
    std::string trimmed = trim_copy(utf8_lossy(text));
    if (!trimmed.empty())
        queue->set_error_text_for(generation, std::move(trimmed));
}

}  // namespace

void keep_error_tail(std::string& text)
{
    if (text.size() <= k_error_text_limit)
        return;
    // With 5000 bytes the cut starts at 2952 and keeps 2048. If that byte is the second of a
    // three-byte character, the loop steps over two continuation bytes (10xxxxxx) and keeps 2046.
    size_t cut = text.size() - k_error_text_keep;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        ++cut;
    text.erase(0, cut);
}

bool start_capture_reader(Fd output, std::shared_ptr<AudioQueue> queue, uint64_t generation, uint32_t channels)
{
    return spawn_detached("trv-audio-read", ThreadRequired::No,
        [output = std::move(output), queue = std::move(queue), generation, channels]() mutable {
            capture_reader_thread(std::move(output), std::move(queue), generation, channels);
        });
}

bool start_error_reader(Fd errors, std::shared_ptr<AudioQueue> queue, uint64_t generation)
{
    return spawn_detached("trv-audio-err", ThreadRequired::No,
        [errors = std::move(errors), queue = std::move(queue), generation]() mutable {
            error_reader_thread(std::move(errors), std::move(queue), generation);
        });
}

// Streams leave before the sink is unloaded. A stream that has ended meanwhile only fails its own
// move, and the unload runs regardless.
void undo_null_sink_routing(const NullSinkRouting& routing)
{
    for (uint32_t index : routing.moved)
        static_cast<void>(run_pactl(move_sink_input_command(index, "@DEFAULT_SINK@")));
    static_cast<void>(run_pactl(unload_module_command(routing.module_id)));
}

Result<NullSinkRouting> start_null_sink_capture(const std::shared_ptr<AudioQueue>& queue, uint64_t generation,
    const CapturePlan& plan, std::vector<ChildProcess>& children)
{
    auto loaded = run_pactl(load_null_sink_command());
    if (!loaded.ok())
        return make_error("не удалось создать виртуальный выход: " + loaded.error());
    // pactl prints the new module's index with a line end; the bare number is what the unload
    // needs later.
    NullSinkRouting routing { .module_id = trim_copy(*loaded), .moved = {} };
    // The new sink takes a moment before the sound server lets streams move into it.
    std::this_thread::sleep_for(k_sink_settle);
    for (uint32_t index : matching_indexes(list_sink_inputs(), plan.picked)) {
        // Only streams that really moved are recorded, so the undo leaves the others where they
        // are.
        if (run_pactl(move_sink_input_command(index, k_null_sink_name)).ok())
            routing.moved.push_back(index);
    }
    if (routing.moved.empty()) {
        undo_null_sink_routing(routing);
        return make_error("выбранные приложения сейчас не играют звук");
    }
    auto command = capture_parec_command(std::string(k_null_sink_name) + ".monitor", plan.rate, plan.channels);
    // Error output is discarded on this path, so no tool text reaches the queue and an early death
    // is reported with the general message.
    auto child = spawn(SpawnOptions { .program = command.program, .args = command.args, .in = Stdio::Null,
        .out = Stdio::Pipe, .err = Stdio::Null, .deadline = std::nullopt });
    if (!child.ok()) {
        undo_null_sink_routing(routing);
        return child.take_error();
    }
    if (!start_capture_reader(child->take_stdout(), queue, generation, plan.channels)) {
        // The reason is built before the kill, which may overwrite errno.
        std::string reason = command.program + ": " + system_error_text(errno);
        // The child is not in `children` yet, so no later stop would end it.
        child->kill_and_reap();
        undo_null_sink_routing(routing);
        return make_error(std::move(reason));
    }
    children.push_back(std::move(*child));
    return routing;
}

}  // namespace trv
