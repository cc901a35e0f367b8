// What the updates card shows, worked out without the toolkit: which rows are visible, the source line
// under the address field, the download meter (speed sampled at most every 0.4 s, smoothed) and its
// text, and the release notes cut for display. Pure functions; the clock is passed in.
#pragma once

#include "trv/text.hpp"

#include "trv/i18n.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

// The figures of a running download, as last drawn.
struct UpdateMeter {
    bool eta_shown = false;
    double eta_secs = 0;  // seconds left
    uint64_t done = 0;    // bytes received
    uint64_t total = 0;   // bytes expected; 0 when the forge did not say
    double speed = 0;     // bytes per second, smoothed
};

struct SpeedSample {
    uint64_t bytes = 0;
    std::chrono::steady_clock::time_point at;
};

// Takes this frame's byte counts into the meter; a new sample replaces `sample` only when at least
// 0.4 s passed since the last one (or the count went back).
void sample_meter(UpdateMeter& meter, std::optional<SpeedSample>& sample, uint64_t done, uint64_t total,
    std::chrono::steady_clock::time_point now);

// "40% · 4.0 MB of 10.0 MB · 1.0 MB/s · about 0:06"; without a total only the received size.
std::string meter_text(const UpdateMeter& meter, Language lang);

// Release notes of at most 420 characters whole, longer ones cut to 419 and "…".
std::string cut_notes(std::string_view notes);

// The card's state as far as the visible rows depend on it.
struct UpdateCardState {
    bool checking = false;
    bool has_error = false;
    bool has_check = false;
    bool newer = false;
    bool downloading = false;
    bool installed = false;
    bool has_file = false;
};

struct UpdateRows {
    bool checking = false;     // spinner and "checking releases…"
    bool error = false;        // the last check's error in red
    bool result = false;       // the version pill and the publication date
    bool notes = false;        // the release notes
    bool meter = false;        // the running download
    bool download = false;     // "download update" and "release page"
    bool restart = false;      // installed: only a restart is left
    bool install = false;      // downloaded: "install" and "open folder"
};
UpdateRows update_rows(const UpdateCardState& state);

// The line under the address field: the source it reads as (and the built-in hint for an empty field),
// or why it does not read as an address.
struct SourceLine {
    bool ok = false;
    std::string text;           // the description, or the error line
    bool builtin_hint = false;  // the field is empty: "empty keeps the built-in source"
};
SourceLine source_line(std::string_view source, Language lang);

}  // namespace trv
