/*
 * Builds the argument lists for the sound tools and finds out whether a PipeWire tool knows
 * "--raw". The builders run nothing: they return a program and its arguments for the caller to
 * start. The probe does run the tool, and remembers the answer for the life of the process under
 * the path that the name resolves to.
 */
#include "audio/sound_tools.hpp"

#include "trv/process.hpp"

#include <map>
#include <mutex>

namespace trv {

namespace {

constexpr std::chrono::milliseconds k_probe_deadline { 3000 };
constexpr size_t k_probe_output_limit = 64 * 1024;

bool help_lists_raw(const std::string& path)
{
    // The deadline and the output limit keep an odd program of that name from holding the caller
    // for long or filling memory. The exit status is not considered, and both output streams are
    // searched, so it does not matter where the tool prints its help.
    auto help = run_process(RunOptions { .program = path, .args = { "--help" }, .deadline = k_probe_deadline,
        .input = std::nullopt, .max_output = k_probe_output_limit });
    if (!help.ok())
        return false;
    return help->out.find("--raw") != std::string::npos || help->err.find("--raw") != std::string::npos;
}

}  // namespace

bool pipewire_takes_raw(const std::string& program)
{
    auto path = which(program);
    if (!path)
        return false;
    static std::mutex mutex;
    static std::map<std::string, bool> known;  // by resolved path: a tool is replaced by a new install, not in place
    {
        // The lock covers just the lookup and is released before the tool runs, so a slow "--help"
        // does not block callers asking about other tools. Two threads may then probe the same
        // path at once; emplace keeps the first answer stored.
        std::lock_guard lock(mutex);
        if (auto found = known.find(*path); found != known.end())
            return found->second;
    }
    bool takes_raw = help_lists_raw(*path);
    std::lock_guard lock(mutex);
    known.emplace(*path, takes_raw);
    return takes_raw;
}

ToolCommand list_sink_inputs_command() { return { "pactl", { "-f", "json", "list", "sink-inputs" } }; }

ToolCommand list_sinks_command() { return { "pactl", { "-f", "json", "list", "sinks" } }; }

ToolCommand list_short_sources_command() { return { "pactl", { "list", "short", "sources" } }; }

ToolCommand default_sink_command() { return { "pactl", { "get-default-sink" } }; }

ToolCommand load_null_sink_command()
{
    // Gives "sink_name=trv_audio" and "sink_properties=device.description=torvaline". Both values
    // are single words, so they need no quoting within the module's arguments.
    return { "pactl", { "load-module", "module-null-sink", "sink_name=" + std::string(k_null_sink_name), "sink_properties=device.description=" + std::string(k_null_sink_description) } };
}

ToolCommand move_sink_input_command(uint32_t index, std::string_view sink)
{
    return { "pactl", { "move-sink-input", std::to_string(index), std::string(sink) } };
}

ToolCommand unload_module_command(std::string_view module_id) { return { "pactl", { "unload-module", std::string(module_id) } }; }

ToolCommand capture_parec_command(std::string_view device, uint32_t rate, uint32_t channels)
{
    // At 48000 Hz and 2 channels, s16le takes 48000 * 2 * 2 = 192000 bytes a second, so 30 ms is
    // 5760 bytes.
    return { "parec", { "--device=" + std::string(device), "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
        "--format=s16le", "--latency-msec=30", "--raw" } };
}

ToolCommand spectrum_parec_command(std::string_view device)
{
    return { "parec", { "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=40", "--device=" + std::string(device) } };
}

ToolCommand default_output_record_command(uint32_t rate, uint32_t channels)
{
    // The property makes the stream record from a sink instead of a source. The braces and spaces
    // belong to one argument. "--raw" is left out, so this command does not depend on
    // pipewire_takes_raw.
    return { "pw-record", { "-P", "{ stream.capture.sink=true }", "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
        "--format=s16", "--latency=30ms", "-" } };
}

ToolCommand stream_record_command(uint32_t index, uint32_t rate, uint32_t channels)
{
    // Contains "--raw", so it suits only a pw-record for which pipewire_takes_raw is true; the
    // same holds for pw-cat in the playback command below.
    return { "pw-record", { "--target=" + std::to_string(index), "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels),
        "--format=s16", "--latency=20ms", "--raw", "-" } };
}

ToolCommand pw_cat_playback_command(uint32_t rate, uint32_t channels)
{
    return { "pw-cat", { "--playback", "--raw", "--format=s16", "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), "-" } };
}

ToolCommand paplay_playback_command(uint32_t rate, uint32_t channels)
{
    // "--" ends the options and no file name follows, which makes paplay read standard input.
    return { "paplay", { "--raw", "--format=s16le", "--rate=" + std::to_string(rate), "--channels=" + std::to_string(channels), "--" } };
}

}  // namespace trv
