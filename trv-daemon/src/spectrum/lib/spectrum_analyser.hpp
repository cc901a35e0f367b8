// The visualiser's analyser: 8192 bytes of 48000 Hz stereo s16le PCM in, 24 band levels (0..1) out. A
// SpectrumAnalyser keeps its smoothed levels and work buffers between analyses, so one belongs to one
// thread (the capture thread); the free functions are pure.
#pragma once

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace trv {

constexpr size_t k_spectrum_band_count = 24;
constexpr size_t k_spectrum_frames = 2048;                      // analysis size N
constexpr size_t k_spectrum_window_bytes = k_spectrum_frames * 4;  // 2048 stereo s16le frames
constexpr double k_spectrum_bin_hz = 48000.0 / k_spectrum_frames;  // 23.4375 Hz

using SpectrumLevels = std::array<float, k_spectrum_band_count>;

// First and last FFT bin of a band, both included; neighbouring bands share their border bins.
struct BandBins {
    uint32_t first = 0;
    uint32_t last = 0;
};

// The 24 bands' bins, from the centre frequencies 40 Hz .. 18 kHz and geometric-mean edges.
const std::array<BandBins, k_spectrum_band_count>& spectrum_band_bins();

// The twiddles of every stage of a size-n transform, stage after stage (n - 1 in all): each stage's
// start at 1 and advance by one complex multiplication with e^(-2*pi*i/length). Every block of a stage
// restarts from 1 and advances the same way, so computing the sequence once gives the very same values.
std::vector<std::complex<float>> fft_twiddles(size_t n);

// In-place radix-2 FFT (size a power of two): bit reversal, then butterflies for block lengths 2, 4, ...
// n with the twiddles above. Single precision throughout.
void fft_in_place(std::span<std::complex<float>> values);
void fft_in_place(std::span<std::complex<float>> values, std::span<const std::complex<float>> twiddles);

// Levels of the transformed window: band amplitude sqrt(sum |X|^2) * 4 / N, in dB, mapped -60..0 dB to 0..1.
SpectrumLevels band_levels(std::span<const std::complex<float>> spectrum);

// Fast rise, slow fall: a higher level is taken at once, a lower one pulls 22% of the way down.
float smooth_level(float previous, float level);

class SpectrumAnalyser {
public:
    SpectrumAnalyser();
    // Mixes the window (exactly k_spectrum_window_bytes) to mono, applies the periodic Hann window,
    // transforms it and returns the new smoothed levels.
    const SpectrumLevels& analyse(std::span<const uint8_t, k_spectrum_window_bytes> pcm);
    const SpectrumLevels& levels() const { return m_smoothed; }

private:
    std::array<float, k_spectrum_frames> m_window {};
    std::array<std::complex<float>, k_spectrum_frames> m_work {};
    std::vector<std::complex<float>> m_twiddles;
    SpectrumLevels m_smoothed {};
};

}  // namespace trv
