// The spectrum part of the shared state: the newest band levels of the visualiser's capture and its
// bookkeeping, behind one mutex. The analyser thread writes it; request threads copy it out.
#pragma once

#include "trv/json_writer.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trv {

constexpr size_t k_spectrum_bands = 24;

struct SpectrumState {
    std::mutex mutex;
    std::string source;  // capture device of the running capture; empty when none runs
    // Seven seconds before the start, so the analyser counts as idle from the beginning.
    std::chrono::steady_clock::time_point last_request = std::chrono::steady_clock::now() - std::chrono::seconds(7);
    std::optional<std::chrono::steady_clock::time_point> last_publish;
    std::optional<std::chrono::steady_clock::time_point> last_failure;
    uint64_t seq = 0;  // analyses published since start
    std::array<float, k_spectrum_bands> bands {};  // each 0..1, lowest band first
    bool active = false;
    bool starting = false;
};

struct SpectrumStatus {
    uint64_t seq = 0;
    bool active = false;
    std::string source;
    std::vector<float> bands;  // empty unless fresh
};

// The reply while the visualiser is switched off: not active, no bands.
SpectrumStatus idle_spectrum();

void write_json(JsonWriter& writer, const SpectrumStatus& status);

}  // namespace trv
