/*
 * Turns the card's raw state into what a frame shows, with the numbers, texts and row flags worked
 * out by plain functions. The download figures are the one part that builds up over calls:
 * sample_meter updates the caller's meter and sample, and meter_text only formats what it left
 * there, so sampling comes first in a frame.
 */
#include "update/page/updates_model.hpp"

#include "gui/sidebar.hpp"
#include "trv/text.hpp"
#include "update/lib/update.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace trv {

namespace {

constexpr double k_resample_secs = 0.4;
constexpr size_t k_notes_chars = 420;

}  // namespace

void sample_meter(UpdateMeter& meter, std::optional<SpeedSample>& sample, uint64_t done, uint64_t total,
    std::chrono::steady_clock::time_point now)
{
    meter.done = done;
    meter.total = total;
    if (!sample) {
        sample = SpeedSample { done, now };
        return;
    }
    double dt = std::chrono::duration<double>(now - sample->at).count();
    if (!(dt >= 0))
        dt = 0;
    // A lower count than last time belongs to another download with its own counter, so the old
    // speed is dropped and measuring restarts from here.
    if (done < sample->bytes) {
        meter.speed = 0;
        meter.eta_shown = false;
        sample = SpeedSample { done, now };
        return;
    }
    // The old sample stays in place, so the interval keeps growing over the frames until it is
    // long enough; this also keeps the division below away from zero.
    if (dt < k_resample_secs)
        return;
    double instant = static_cast<double>(done - sample->bytes) / dt;
    // The first reading is taken as it is; later ones are blended, so 2.0 MB/s measured against a
    // shown 1.0 MB/s gives 1.4 MB/s.
    meter.speed = meter.speed > 0 ? 0.6 * meter.speed + 0.4 * instant : instant;
    meter.eta_shown = total > done && meter.speed > 1024;
    meter.eta_secs = meter.speed > 0 ? static_cast<double>(total > done ? total - done : 0) / meter.speed : 0;
    sample = SpeedSample { done, now };
}

std::string meter_text(const UpdateMeter& meter, Language lang)
{
    std::string text;
    if (meter.total != 0) {
        // The clamp holds the figure at 100% when more bytes arrive than were announced.
        uint64_t percent = std::min(meter.done, meter.total) * 100 / meter.total;
        text = std::to_string(percent) + "% · " + byte_size_text(meter.done) + " " + tr(lang, "из", "of") + " "
            + byte_size_text(meter.total);
    } else {
        text = byte_size_text(meter.done);
    }
    if (meter.speed >= 1024)
        text += " · " + byte_size_text(static_cast<uint64_t>(meter.speed)) + "/s";
    if (meter.eta_shown) {
        double rounded = std::ceil(std::max(0.0, meter.eta_secs));
        // Converting a double beyond the integer's range is undefined, so a huge estimate becomes
        // 0. In the normal case 124.3 seconds round up to 125 and print as 2:05.
        uint64_t secs = rounded < 1e12 ? static_cast<uint64_t>(rounded) : 0;
        char left[48];
        std::snprintf(left, sizeof left, "%llu:%02llu", static_cast<unsigned long long>(secs / 60),
            static_cast<unsigned long long>(secs % 60));
        text += std::string(" · ") + tr(lang, "ещё", "about") + " " + left;
    }
    return text;
}

std::string cut_notes(std::string_view notes)
{
    return ellipsize(notes, k_notes_chars);
}

UpdateRows update_rows(const UpdateCardState& state)
{
    UpdateRows rows;
    rows.checking = state.checking;
    rows.error = state.has_error;
    rows.result = state.has_check;
    rows.notes = state.has_check && state.newer;
    rows.meter = rows.notes && state.downloading;
    // Does not look at has_file, so with a newer release this row can stand beside the install
    // row.
    rows.download = rows.notes && !state.downloading && !state.installed;
    rows.restart = state.has_check && state.installed;
    rows.install = state.has_check && !state.installed && state.has_file;
    return rows;
}

SourceLine source_line(std::string_view source, Language lang)
{
    auto parsed = parse_repo_url(source);
    if (!parsed.ok())
        return { .ok = false, .text = std::string(tr(lang, "адрес не подходит", "the address does not fit")) + ": " + parsed.error() };
    return { .ok = true, .text = describe_release_source(parsed.value()), .builtin_hint = trim(source).empty() };
}

}  // namespace trv
