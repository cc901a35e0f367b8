// PC-audio numbers, one program for the steps bench/audio_bench.sh puts together:
//   produce            a fake capture tool: 48 kHz stereo s16le in 10 ms blocks on absolute deadlines,
//                      each block opening with its CLOCK_MONOTONIC send time (8 bytes, nanoseconds)
//   stamps SECONDS     reads such blocks on standard input and prints p50/p99 of arrival - stamp
//                      (after a half-second warm-up)
//   drift SECONDS      two producers as pw-record, mixed by the daemon's mixer: output rate and tick lateness
//   fft                one analysis (transform and 24 bands) against fftwf_execute of the same size
#include "audio/audio.hpp"
#include "audio/mixer.hpp"
#include "spectrum/lib/spectrum_analyser.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fftw3.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// 48000 / 100 gives 480 frames, and at 4 bytes a frame that is 1920 bytes. The stream has no
// framing, so `produce` and `stamps` find the stamps only by agreeing on this size.
constexpr size_t k_block = 48000 / 100 * 4;  // 10 ms of 48 kHz stereo

// Readings of this clock are comparable between processes on one machine, so `stamps` can subtract
// a time that `produce` took in another process.
int64_t monotonic_ns()
{
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int produce()
{
    std::vector<uint8_t> block(k_block, 0);
    auto next = Clock::now();
    while (true) {
        int64_t stamp = monotonic_ns();
        std::memcpy(block.data(), &stamp, sizeof stamp);
        // A pipe may accept only part of a block. Finishing it here keeps every stamp at a
        // multiple of 1920 bytes; a failed write ends the producer.
        for (size_t done = 0; done < block.size();) {
            ssize_t wrote = ::write(STDOUT_FILENO, block.data() + done, block.size() - done);
            if (wrote <= 0)
                return 0;
            done += size_t(wrote);
        }
        // The deadline advances from the last deadline, not from the current time, so late
        // wake-ups do not add up. After a stall, blocks go out back to back until the schedule is
        // caught up.
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

// Sorts its own copy. With 200 values, p = 0.99 picks index 198; the clamp keeps p = 1 inside the
// vector.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// Fills the whole block across short reads. End of input or an error returns false, and a partly
// read block is not used.
bool read_block(std::vector<uint8_t>& block)
{
    for (size_t got = 0; got < block.size();) {
        ssize_t count = ::read(STDIN_FILENO, block.data() + got, block.size() - got);
        if (count <= 0)
            return false;
        got += size_t(count);
    }
    return true;
}

// Blocks are read during the warm-up too, but not recorded. The end time is checked only between
// blocks, and a run that recorded nothing returns 1.
int stamps(double seconds)
{
    std::vector<uint8_t> block(k_block);
    std::vector<double> delays_ms;
    // The first half second is left out: a listener that joins a running capture first drains the
    // backlog the queue kept for it.
    auto warm = Clock::now() + std::chrono::milliseconds(500);
    auto end = warm + std::chrono::duration<double>(seconds);
    while (Clock::now() < end && read_block(block)) {
        int64_t stamp = 0;
        std::memcpy(&stamp, block.data(), sizeof stamp);
        if (Clock::now() >= warm)
            delays_ms.push_back(double(monotonic_ns() - stamp) / 1e6);
    }
    std::printf("blocks %zu  p50 %.2f ms  p99 %.2f ms\n", delays_ms.size(), percentile(delays_ms, 0.5), percentile(delays_ms, 0.99));
    return delays_ms.empty() ? 1 : 0;
}

int drift(const char* self, double seconds)
{
    auto dir = std::filesystem::temp_directory_path() / ("trv-audio-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and found through PATH, where its directory comes first.
    std::ofstream(dir / "pw-record") << "#!/bin/sh\nexec '" << self << "' produce\n";
    std::filesystem::permissions(dir / "pw-record", std::filesystem::perms::owner_all);
    std::string path = dir.string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);

    auto queue = std::make_shared<trv::AudioQueue>();
    trv::MixTarget target { queue, queue->reset(), 48000, 2 };
    std::vector<trv::ChildProcess> children;
    auto started = trv::start_stream_mixing({ 1, 2 }, target, children);
    if (!started.ok()) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    auto begin = Clock::now();
    std::vector<uint8_t> tick(trv::mixer_tick_samples(48000, 2) * 2);
    double worst_ms = 0;
    uint64_t ticks = 0;
    while (Clock::now() - begin < std::chrono::duration<double>(seconds)) {
        size_t got = 0;
        // A read may return less than a tick, so lateness is taken only once the buffer is full.
        while (got < tick.size())
            got += queue->read(tick.data() + got, tick.size() - got);
        ++ticks;
        // Tick n is due n * 20 ms after `begin`: tick 50 arriving at 1003 ms is 3 ms late. Because
        // the schedule is absolute, a slow mixer shows up as growing lateness; early ticks leave
        // the worst value alone.
        double late = std::chrono::duration<double, std::milli>(Clock::now() - (begin + ticks * std::chrono::milliseconds(20))).count();
        worst_ms = std::max(worst_ms, late);
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
    // Real time is 48000 * 2 * 2 = 192000 bytes a second, so 1920000 bytes in 10 s give 1.0.
    std::printf("pushed/real time %.5f  worst tick lateness %.2f ms  (%llu ticks in %.1f s)\n",
        double(queue->total()) / (48000.0 * 2 * 2 * elapsed), worst_ms, (unsigned long long)ticks, elapsed);
    trv::stop_children(children);
    queue->close();
    std::filesystem::remove_all(dir);
    return 0;
}

int fft()
{
    constexpr int rounds = 2000;
    std::vector<uint8_t> pcm(trv::k_spectrum_window_bytes);
    // A fixed pattern gives the same input on every run; index 100, for example, yields 120.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = uint8_t((i * 37) ^ (i >> 3));
    trv::SpectrumAnalyser analyser;
    auto window = std::span<const uint8_t, trv::k_spectrum_window_bytes>(pcm.data(), pcm.size());
    float sink = 0;
    auto start = Clock::now();
    // Summing a band from each result, and printing the sum later, keeps the compiler from
    // dropping the measured work.
    for (int i = 0; i < rounds; ++i)
        sink += analyser.analyse(window)[i % 24];
    double ours = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;

    auto* data = fftwf_alloc_complex(trv::k_spectrum_frames);
    auto* plan = fftwf_plan_dft_1d(int(trv::k_spectrum_frames), data, data, FFTW_FORWARD, FFTW_MEASURE);
    // Planning with FFTW_MEASURE overwrites the array, so the input must be filled in after the
    // plan is made.
    for (size_t i = 0; i < trv::k_spectrum_frames; ++i) {
        data[i][0] = float(pcm[i]) / 255.0f;
        data[i][1] = 0;
    }
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        fftwf_execute(plan);
    double reference = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
    fftwf_destroy_plan(plan);
    fftwf_free(data);
    std::printf("analysis %.1f us  fftwf_execute %.1f us  ratio %.1fx  (%g)\n", ours, reference, ours / reference, double(sink) * 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    if (mode == "produce")
        return produce();
    if (mode == "stamps")
        return stamps(seconds);
    if (mode == "drift")
        return drift(argv[0], seconds);
    if (mode == "fft")
        return fft();
    std::fprintf(stderr, "usage: audio_bench produce | stamps SECONDS | drift SECONDS | fft\n");
    return 2;
}
