// Starting and stopping the capture of the computer's sound for the deck: the whole output through one
// parec, or picked applications (per-stream recorders and the mixer, or the null sink "trv_audio").
// Starts and stops run on their caller's thread, one at a time under the part's control lock.
#pragma once

#include "audio/audio.hpp"
#include "trv/config.hpp"
#include "trv/result.hpp"

#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace trv {

class EventLog;

// The start request, from the API's body or the window.
struct AudioStart {
    std::string source = "system";  // "apps" selects apps mode; anything else the whole output
    std::vector<std::string> apps;  // application names to capture in apps mode
    uint32_t rate = 48000;          // samples per second; 0: the configured rate
    uint8_t channels = 2;           // 0 means 1, more than 2 means 2
};

// An object (unknown keys skipped) or an array of the four values in order (missing ones default).
Result<AudioStart> read_audio_start(const nlohmann::json& value);

// What a start derives from the request and the configuration.
struct CapturePlan {
    uint32_t rate = 0;      // clamped to 8000..48000
    uint8_t channels = 0;   // 1 or 2
    bool apps_mode = false;
    std::vector<std::string> picked;  // trimmed, non-empty names in request order
};
CapturePlan plan_capture(const AudioStart& request, const AudioCfg& config);

enum class StartOrigin { Remote, Window };

// Checks, stops what runs, resets the queue and starts the tools of the mode; the new status, or the
// error text the deck and the window show.
Result<AudioStatus> start_audio_capture(AudioPart& audio, const AudioCfg& config, const AudioStart& request, StartOrigin origin);
// The stop operation: takes the capture out, closes the queue, ends the tools and undoes the null-sink
// routing. Harmless when nothing runs.
void restore_audio_routing(AudioPart& audio);
// At the daemon's start, on a thread of its own: the null sinks a killed daemon left behind are removed and
// their streams moved back to the default output (remove_leftover_null_sinks); a log line says so.
void start_leftover_sink_removal(std::shared_ptr<AudioPart> audio, std::shared_ptr<EventLog> log);

}  // namespace trv
