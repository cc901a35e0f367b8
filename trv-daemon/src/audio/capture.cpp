/*
 * Turns a start request into a running capture and takes it down again. A start passes the
 * configuration checks, becomes a plan with clamped values, stops what ran before, resets the
 * queue for a new generation and launches the tools for the whole output or for the picked
 * applications. The capture is stored in the part only once a tool has outlived a short settle
 * time, so one that dies at once is cleaned up from the local value instead. The control lock
 * spans the whole start or stop, while the capture and error locks cover just a swap or an
 * assignment.
 */
#include "audio/capture.hpp"

#include "audio/capture_tools.hpp"
#include "audio/mixer.hpp"
#include "audio/sink_inputs.hpp"
#include "audio/sound_server.hpp"
#include "audio/sound_tools.hpp"
#include "trv/json_fields.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

namespace trv {

namespace {

// How long a start waits before it asks whether its tools still live; it is spent with the control
// lock held, so another start or stop waits too.
constexpr std::chrono::milliseconds k_settle_time { 180 };
constexpr uint32_t k_lowest_rate = 8000;
constexpr uint32_t k_highest_rate = 48000;

// Refuses numbers beyond 32 bits instead of truncating them: 4294967296 would turn into 0, which
// plan_capture takes as "use the configured rate".
Result<void> read_u32(const nlohmann::json& value, uint32_t& out)
{
    uint64_t number = TRY(json_u64_field(value));
    if (number > std::numeric_limits<uint32_t>::max())
        return make_error("invalid value: integer `" + std::to_string(number) + "`, expected u32");
    out = static_cast<uint32_t>(number);
    return {};
}

// Collects the names aside, so a bad element in the middle of the list leaves `out` as it was.
Result<void> read_names(const nlohmann::json& value, std::vector<std::string>& out)
{
    if (!value.is_array())
        return make_error(json_invalid_type(value, "a sequence"));
    std::vector<std::string> names;
    for (const auto& element : value)
        names.push_back(TRY(json_string_field(element)));
    out = std::move(names);
    return {};
}

// The order here is the order of the array form: ["apps", ["Player"], 44100, 1] fills source,
// apps, rate and channels. The table's size is also the longest array read_audio_start accepts.
const std::array<JsonField<AudioStart>, 4> k_audio_start_fields = {
    json_field("source", &AudioStart::source),
    JsonField<AudioStart> { "apps", [](const nlohmann::json& v, AudioStart& r) { return read_names(v, r.apps); } },
    JsonField<AudioStart> { "rate", [](const nlohmann::json& v, AudioStart& r) { return read_u32(v, r.rate); } },
    json_field("channels", &AudioStart::channels),
};

// The whole output follows the default one: PulseAudio moves a parec on "@DEFAULT_MONITOR@" itself,
// PipeWire moves only a recorder that names no target.
ToolCommand system_capture_command(const AudioCapture& capture)
{
    if (pipewire_answers() && command_exists("pw-record"))
        return default_output_record_command(capture.rate, capture.channels);
    return capture_parec_command("@DEFAULT_MONITOR@", capture.rate, capture.channels);
}

// Both pipes go to detached readers tagged with this generation. The error pipe matters as much as
// the sound: its text becomes the failure reason when the tool dies within the settle time.
Result<void> start_system_tools(AudioPart& audio, AudioCapture& capture)
{
    auto command = system_capture_command(capture);
    auto child = TRY(spawn(SpawnOptions { .program = command.program, .args = command.args, .in = Stdio::Null,
        .out = Stdio::Pipe, .err = Stdio::Pipe, .deadline = std::nullopt }));
    if (!start_capture_reader(child.take_stdout(), audio.queue, capture.generation, capture.channels)
        || !start_error_reader(child.take_stderr(), audio.queue, capture.generation))
        return make_error(command.program + ": " + system_error_text(errno));
    capture.children.push_back(std::move(child));
    return {};
}

Result<void> start_apps_tools(AudioPart& audio, const CapturePlan& plan, AudioCapture& capture)
{
    // PipeWire's recorders before 1.0 refuse "--raw" and die at once: the null sink serves there too.
    if (!command_exists("pw-record") || !pipewire_takes_raw("pw-record")) {
        // The routing has to land in the capture, because stop_capture and fail_at_once undo it
        // from there.
        capture.routing = TRY(start_null_sink_capture(audio.queue, capture.generation, plan, capture.children));
        return {};
    }
    // Streams are matched once, at the start, so an application that is silent now makes the
    // request fail if no other picked one plays.
    auto indexes = matching_indexes(list_sink_inputs(), plan.picked);
    if (indexes.empty())
        return make_error("выбранные приложения сейчас не играют звук");
    MixTarget target { .queue = audio.queue, .generation = capture.generation, .rate = capture.rate, .channels = capture.channels };
    return start_stream_mixing(indexes, target, capture.children);
}

// One living tool is enough to keep the capture. An empty list counts as ended, since all_of is
// true for an empty range.
bool all_ended(std::vector<ChildProcess>& children)
{
    return std::all_of(children.begin(), children.end(), [](ChildProcess& child) { return child.has_exited(); });
}

// Every tool died within the settle time: nothing is stored, and the reason stays for the status.
Error fail_at_once(AudioPart& audio, AudioCapture& capture)
{
    // The text is present only when the error reader has already seen the tool's output end;
    // otherwise the general message below is used.
    std::string text = audio.queue->error_text();
    audio.queue->close();
    stop_children(capture.children);
    if (capture.routing)
        undo_null_sink_routing(*capture.routing);
    if (text.empty())
        text = "захват звука завершился сразу";
    std::lock_guard lock(audio.error_mutex);
    audio.last_error = text;
    return make_error(std::move(text));
}

// The stop operation's body; the caller holds the control lock.
void stop_capture(AudioPart& audio)
{
    // Taken out under the lock and dismantled outside it, so nobody who needs the capture lock
    // waits for tools to end or for pactl.
    std::optional<AudioCapture> capture;
    {
        std::lock_guard lock(audio.capture_mutex);
        capture.swap(audio.capture);
    }
    // Closed before the tools are ended, so listeners can drain the rest and finish without
    // waiting for that.
    audio.queue->close();
    if (!capture)
        return;
    stop_children(capture->children);
    if (capture->routing)
        undo_null_sink_routing(*capture->routing);
}

// Needs neither lock nor capture, and start_audio_capture calls it first, so a refused start
// leaves the running sound alone.
Result<void> check_start(const AudioCfg& config, StartOrigin origin)
{
    if (!config.enabled)
        return make_error("звук с пк выключен в настройках демона");
    if (origin == StartOrigin::Remote && !config.allow_remote)
        return make_error("запуск звука с деки выключен в настройках демона");
    if (!command_exists("pactl") || (!command_exists("parec") && !command_exists("pw-record")))
        return make_error("нужны pactl и parec/pw-record (PipeWire или PulseAudio)");
    return {};
}

}  // namespace

Result<AudioStart> read_audio_start(const nlohmann::json& value)
{
    AudioStart start;
    if (value.is_object()) {
        TRY_VOID(read_json_members<AudioStart>(value, k_audio_start_fields, start));
    } else if (value.is_array()) {
        if (value.size() > k_audio_start_fields.size())
            return make_error("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
        TRY_VOID(read_json_elements<AudioStart>(value, k_audio_start_fields, start));
    } else {
        return make_error(json_invalid_type(value, "struct AudioStart"));
    }
    return start;
}

// The clamp covers the configured rate as well: a request of 0 with 44100 configured gives 44100,
// 96000 gives 48000 and 4000 gives 8000. For channels, 0 gives 1 and 6 gives 2.
CapturePlan plan_capture(const AudioStart& request, const AudioCfg& config)
{
    CapturePlan plan;
    plan.rate = std::clamp(request.rate == 0 ? config.rate : request.rate, k_lowest_rate, k_highest_rate);
    plan.channels = request.channels == 0 ? 1 : std::min<uint8_t>(request.channels, 2);
    plan.apps_mode = request.source == "apps";
    // Blank names are dropped here, so a list of nothing but blanks ends up empty and is refused
    // in apps mode.
    for (const auto& name : request.apps) {
        auto trimmed = trim(name);
        if (!trimmed.empty())
            plan.picked.emplace_back(trimmed);
    }
    return plan;
}

// Refusals before the control lock keep the old capture running; after stop_capture a failure
// leaves no capture stored.
Result<AudioStatus> start_audio_capture(AudioPart& audio, const AudioCfg& config, const AudioStart& request, StartOrigin origin)
{
    TRY_VOID(check_start(config, origin));
    CapturePlan plan = plan_capture(request, config);
    if (plan.apps_mode && plan.picked.empty())
        return make_error("выберите хотя бы одно приложение");

    std::lock_guard control(audio.control_mutex);
    stop_capture(audio);
    // The reset must come after stop_capture, which closes the queue whatever its generation; the
    // other way round the new capture would start on a closed queue.
    AudioCapture capture { .generation = audio.queue->reset(), .children = {}, .source = plan.apps_mode ? "apps" : "system",
        .apps = plan.picked, .routing = std::nullopt, .started = {}, .rate = plan.rate, .channels = plan.channels };
    TRY_VOID(plan.apps_mode ? start_apps_tools(audio, plan, capture) : start_system_tools(audio, capture));
    // A successful spawn does not show that the tool accepted its arguments or found its source,
    // so it gets a moment to fail.
    std::this_thread::sleep_for(k_settle_time);
    if (all_ended(capture.children))
        return fail_at_once(audio, capture);
    {
        std::lock_guard lock(audio.error_mutex);
        audio.last_error.clear();
    }
    capture.started = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(audio.capture_mutex);
        audio.capture = std::move(capture);
    }
    return audio_tools(audio);
}

// Takes the control lock itself, so code that already holds it must call stop_capture instead: the
// mutex is not recursive and would deadlock.
void restore_audio_routing(AudioPart& audio)
{
    std::lock_guard control(audio.control_mutex);
    stop_capture(audio);
}

}  // namespace trv
