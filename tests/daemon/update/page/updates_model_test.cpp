// The updates card's pure parts: the download meter and its text, the notes cut, the visible rows per
// state and the line under the source field.
#include "update/page/updates_model.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The arguments after the sample are bytes done, total bytes and the time of the frame. The calls
// build on one another, since `meter` and `sample` carry the state from frame to frame.
TEST(UpdateMeter, SamplesAtMostEveryFourTenthsAndSmooths)
{
    Clock::time_point t0 {};
    UpdateMeter meter;
    std::optional<SpeedSample> sample;
    sample_meter(meter, sample, 0, 1'000'000, t0);
    ASSERT_TRUE(sample.has_value()) << "the first frame only takes a sample";
    EXPECT_EQ(meter.speed, 0);

    sample_meter(meter, sample, 50'000, 1'000'000, t0 + milliseconds(300));
    EXPECT_EQ(meter.speed, 0) << "under 0.4 s nothing is resampled";
    EXPECT_EQ(sample->bytes, 0u);
    EXPECT_EQ(meter.done, 50'000u) << "the counts are still the frame's";

    // The frame at 300 ms left the sample at 0 bytes, so the speed spans the whole second: 100,000
    // bytes in 1 s. A first speed is taken whole, not blended with the initial 0. The 900,000
    // bytes left then take 9 s.
    sample_meter(meter, sample, 100'000, 1'000'000, t0 + milliseconds(1000));
    EXPECT_DOUBLE_EQ(meter.speed, 100'000);
    EXPECT_TRUE(meter.eta_shown);
    EXPECT_DOUBLE_EQ(meter.eta_secs, 9);

    // This second brought 200,000 bytes; the old speed weighs 0.6 and the new one 0.4, giving
    // 140,000.
    sample_meter(meter, sample, 300'000, 1'000'000, t0 + milliseconds(2000));
    EXPECT_DOUBLE_EQ(meter.speed, 0.6 * 100'000 + 0.4 * 200'000);

    // Only 100 ms have passed, yet the sample is replaced: a falling count means another download,
    // whose bytes cannot be measured against the old sample.
    sample_meter(meter, sample, 10, 1'000'000, t0 + milliseconds(2100));
    EXPECT_EQ(meter.speed, 0) << "a count that went back restarts the speed";
    EXPECT_FALSE(meter.eta_shown);
    EXPECT_EQ(sample->bytes, 10u);
}

TEST(UpdateMeter, EtaOnlyAboveOneKilobytePerSecondWithBytesLeft)
{
    Clock::time_point t0 {};
    struct Case {
        const char* name;
        uint64_t second, total;
        bool eta;
    };
    // The first frame takes the sample and the second, 1 s later, gives the speed, so `second` is
    // also the bytes per second. 1000 stays under 1024. A total of 0 means the size is unknown, so
    // there is no remainder to divide.
    const Case cases[] = {
        { "slow", 1000, 100'000, false },
        { "nothing left", 100'000, 100'000, false },
        { "unknown size", 100'000, 0, false },
        { "fast with bytes left", 100'000, 200'000, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateMeter meter;
        std::optional<SpeedSample> sample;
        sample_meter(meter, sample, 0, c.total, t0);
        sample_meter(meter, sample, c.second, c.total, t0 + milliseconds(1000));
        EXPECT_EQ(meter.eta_shown, c.eta);
    }
}

TEST(UpdateMeter, Text)
{
    struct Case {
        const char* name;
        UpdateMeter meter;
        Language lang;
        const char* text;
    };
    // The percentage stops at 100 while the byte counts are shown as they are, so 11 of 10 MB
    // stays visible. 124.2 s is rounded up to 125 and shown as 2:05. A speed of 1023 is one short
    // of the kilobyte from which speed is shown.
    const Case cases[] = {
        { "bytes, no total", { .done = 512 }, Language::Russian, "512 B" },
        { "kilobytes, no total", { .done = 1536 }, Language::Russian, "1.5 KB" },
        { "percent of a total", { .done = 4 << 20, .total = 10 << 20 }, Language::English, "40% · 4.0 MB of 10.0 MB" },
        { "more than the total", { .done = 11 << 20, .total = 10 << 20 }, Language::Russian, "100% · 11.0 MB из 10.0 MB" },
        { "speed and 125 s left", { .eta_shown = true, .eta_secs = 124.2, .done = 1024, .total = 2048, .speed = 2048.9 },
            Language::Russian, "50% · 1.0 KB из 2.0 KB · 2.0 KB/s · ещё 2:05" },
        { "slow speed not shown", { .done = 100, .speed = 1023 }, Language::English, "100 B" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(meter_text(c.meter, c.lang), c.text);
    }
}

TEST(UpdateCard, NotesAreCutByCharactersAt420)
{
    std::string exact;
    for (int i = 0; i < 420; ++i)
        exact += "ж";
    EXPECT_EQ(cut_notes(exact), exact);
    std::string cut = cut_notes(exact + "ж");
    // 421 letters become 419 and an ellipsis, 420 characters in all. `substr` counts bytes and
    // each letter takes two, hence 838.
    EXPECT_EQ(cut, exact.substr(0, 419 * 2) + "…");
    EXPECT_EQ(cut_notes(""), "");
}

TEST(UpdateCard, RowsPerState)
{
    struct Case {
        const char* name;
        UpdateCardState state;
        UpdateRows rows;
    };
    // Rows not named in a case are expected to be hidden. Without a check nothing but the checking
    // and error rows can appear, even with a file on disk. The meter replaces the download button
    // while a download runs, and after an install the restart replaces both download and install.
    // The install row follows the file, not `newer`.
    const Case cases[] = {
        { "idle", {}, {} },
        { "checking with an old error", { .checking = true, .has_error = true }, { .checking = true, .error = true } },
        { "up to date", { .has_check = true }, { .result = true } },
        { "newer", { .has_check = true, .newer = true }, { .result = true, .notes = true, .download = true } },
        { "downloading", { .has_check = true, .newer = true, .downloading = true }, { .result = true, .notes = true, .meter = true } },
        { "downloaded", { .has_check = true, .newer = true, .has_file = true },
            { .result = true, .notes = true, .download = true, .install = true } },
        { "installed: restart only", { .has_check = true, .newer = true, .installed = true, .has_file = true },
            { .result = true, .notes = true, .restart = true } },
        { "file kept after a check that is not newer", { .has_check = true, .has_file = true }, { .result = true, .install = true } },
        { "no check hides the file", { .installed = true, .has_file = true }, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateRows rows = update_rows(c.state);
        // Compared one by one so that a failure names the row.
        EXPECT_EQ(rows.checking, c.rows.checking);
        EXPECT_EQ(rows.error, c.rows.error);
        EXPECT_EQ(rows.result, c.rows.result);
        EXPECT_EQ(rows.notes, c.rows.notes);
        EXPECT_EQ(rows.meter, c.rows.meter);
        EXPECT_EQ(rows.download, c.rows.download);
        EXPECT_EQ(rows.restart, c.rows.restart);
        EXPECT_EQ(rows.install, c.rows.install);
    }
}

TEST(UpdateCard, SourceLine)
{
    // Blank input is not an error: it stands for the built-in source, and the hint tells the user
    // so.
    SourceLine empty = source_line("  ", Language::English);
    EXPECT_TRUE(empty.ok);
    EXPECT_TRUE(empty.builtin_hint);
    EXPECT_EQ(empty.text, "code.torvaline.org · torvaline/torvaline");

    SourceLine typed = source_line("https://git.example.org/owner/repo", Language::Russian);
    EXPECT_TRUE(typed.ok);
    EXPECT_FALSE(typed.builtin_hint);
    EXPECT_EQ(typed.text, "git.example.org · owner/repo");

    SourceLine bad = source_line("ftp://x", Language::English);
    EXPECT_FALSE(bad.ok);
    // Only the translated opening is fixed; the parser's reason follows it.
    EXPECT_TRUE(bad.text.starts_with("the address does not fit: ")) << bad.text;
}

}  // namespace
}  // namespace trv
