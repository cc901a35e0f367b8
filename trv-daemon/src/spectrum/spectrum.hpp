// The spectrum part of the shared state: the newest band levels of the visualiser's capture and its
// bookkeeping, behind one mutex. The one capture thread writes it; request threads start the capture
// and copy the levels out. Nobody holds the lock while a tool runs or the transform computes.
#pragma once

#include "spectrum/lib/spectrum_analyser.hpp"
#include "trv/json_writer.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

struct SpectrumState {
    std::mutex mutex;
    std::string source;  // capture device of the running capture; empty when none runs
    // Seven seconds before the start, so the analyser counts as idle from the beginning.
    std::chrono::steady_clock::time_point last_request = std::chrono::steady_clock::now() - std::chrono::seconds(7);
    std::optional<std::chrono::steady_clock::time_point> last_publish;
    std::optional<std::chrono::steady_clock::time_point> last_failure;
    uint64_t seq = 0;  // analyses published since start
    SpectrumLevels bands {};  // each 0..1, lowest band first
    bool active = false;  // a capture thread runs
    bool starting = false;  // a request is starting one right now
};

struct SpectrumReply {
    uint64_t seq = 0;
    bool active = false;
    std::string source;
    std::vector<float> bands;  // empty unless fresh
};

// Notes the poll, starts the capture when none runs (and the last failure is 15 s old), and answers
// the current levels. Never fails: a failed start shows as "active" false.
SpectrumReply ensure_spectrum_capture(const std::shared_ptr<SpectrumState>& state);

void write_json(JsonWriter& writer, const SpectrumReply& reply);

}  // namespace trv
