// Every command line the daemon passes to the sound server's tools (pactl, parec, pw-record, pw-cat,
// paplay), in one place, and the one probe of what the installed PipeWire tools accept. Pure builders
// except the probe, whose cache any thread may read (it has its own lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// The null sink that apps mode moves the picked streams into when it cannot record them one by one.
inline constexpr std::string_view k_null_sink_name = "trv_audio";
// Its description: with the name, it tells our sinks from another program's.
inline constexpr std::string_view k_null_sink_description = "torvaline";

struct ToolCommand {
    std::string program;
    std::vector<std::string> args;
};

// Whether `program` (pw-record, pw-cat) accepts "--raw": its "--help" lists the option. PipeWire 0.3.65
// (Debian 12) rejects "--raw" and exits at once, which would make every recorder or player die on start.
// Asked once per resolved path; a missing tool, or one that cannot run, does not take it.
bool pipewire_takes_raw(const std::string& program);

// pactl: the playback streams and the outputs as JSON, the capture sources one per line, the default sink's name.
ToolCommand list_sink_inputs_command();
ToolCommand list_sinks_command();
ToolCommand list_short_sources_command();
ToolCommand default_sink_command();
// pactl: the null sink k_null_sink_name (prints the module id), moving one stream, removing the module.
ToolCommand load_null_sink_command();
ToolCommand move_sink_input_command(uint32_t index, std::string_view sink);
ToolCommand unload_module_command(std::string_view module_id);

// parec recording `device` as raw s16le at the rate and channel count, 30 ms latency (the PC-audio capture).
ToolCommand capture_parec_command(std::string_view device, uint32_t rate, uint32_t channels);
// parec recording `device` as 48000 Hz stereo raw s16le, 40 ms latency (the spectrum analyser).
ToolCommand spectrum_parec_command(std::string_view device);
// pw-record recording the default output's monitor as raw s16 to standard output, 30 ms latency: with no
// target, PipeWire's session manager moves it when the default output changes (a parec bound to
// "@DEFAULT_MONITOR@" through pipewire-pulse stays on the old one). Written raw to "-" even by 0.3.65.
ToolCommand default_output_record_command(uint32_t rate, uint32_t channels);
// pw-record recording one playback stream (sink-input index) as raw s16 to standard output, 20 ms latency.
ToolCommand stream_record_command(uint32_t index, uint32_t rate, uint32_t channels);

// Players of raw s16le PCM read from standard input: pw-cat first, paplay otherwise.
ToolCommand pw_cat_playback_command(uint32_t rate, uint32_t channels);
ToolCommand paplay_playback_command(uint32_t rate, uint32_t channels);

}  // namespace trv
