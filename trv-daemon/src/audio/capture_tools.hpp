// The parts of a capture, shared by the start in capture.cpp: the reader threads of one capture
// generation and the null-sink path. Called only with the PC-audio part's control lock held.
#pragma once

#include "audio/audio.hpp"
#include "audio/capture.hpp"
#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <memory>
#include <vector>

namespace trv {

// Feeds the tool's raw PCM, whole frames only, into the queue generation; closes it at the end of the
// output. False (errno set) when the thread could not start.
bool start_capture_reader(Fd output, std::shared_ptr<AudioQueue> queue, uint64_t generation, uint32_t channels);
// Keeps the newest error output of the system parec and stores it, trimmed, when the output closes.
bool start_error_reader(Fd errors, std::shared_ptr<AudioQueue> queue, uint64_t generation);
// Error output kept from the reads so far: beyond 4096 bytes only the last 2048 stay, cut forward to
// the next UTF-8 character boundary.
void keep_error_tail(std::string& text);

// Creates the null sink, moves the picked applications' streams into it and records its monitor.
Result<NullSinkRouting> start_null_sink_capture(const std::shared_ptr<AudioQueue>& queue, uint64_t generation,
    const CapturePlan& plan, std::vector<ChildProcess>& children);
// Moves the streams back to the default sink and removes the sink; failures are ignored.
void undo_null_sink_routing(const NullSinkRouting& routing);

}  // namespace trv
