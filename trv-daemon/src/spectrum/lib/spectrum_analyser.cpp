/*
 * Turns a window of stereo 16-bit samples into one level from 0 to 1 per frequency band. The
 * samples are mixed to mono, shaped by a Hann window and transformed in place; then the energy of
 * each band's bins is summed, converted to decibels and smoothed against the previous result. Band
 * edges and transform factors are computed once and reused. An analyser keeps its work buffer and
 * smoothed levels between calls, so calls on one object must not overlap and their order affects
 * the result.
 */
#include "spectrum/lib/spectrum_analyser.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace trv {

namespace {

constexpr std::array<double, k_spectrum_band_count> k_band_centres_hz = {
    40, 55, 75, 100, 130, 170, 220, 290, 380, 500, 650, 850,
    1100, 1450, 1900, 2500, 3300, 4300, 5600, 7300, 9500, 12000, 15000, 18000,
};
constexpr double k_lowest_edge_hz = 20;
constexpr double k_highest_edge_hz = 24000;
constexpr uint32_t k_highest_bin = k_spectrum_frames / 2;

// Neighbouring bands meet at the geometric mean of their centres: 40 and 55 Hz meet at sqrt(2200),
// about 46.9 Hz. The outermost bands use the fixed edges instead.
std::array<BandBins, k_spectrum_band_count> compute_band_bins()
{
    std::array<BandBins, k_spectrum_band_count> bins {};
    const auto& c = k_band_centres_hz;
    for (size_t k = 0; k < c.size(); ++k) {
        double lower = k == 0 ? k_lowest_edge_hz : std::sqrt(c[k - 1] * c[k]);
        double upper = k + 1 == c.size() ? k_highest_edge_hz : std::sqrt(c[k] * c[k + 1]);
        // Bin 0 is the constant part of the signal, never a band's.
        auto first = std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(lower / k_spectrum_bin_hz)));
        // The lower edge is rounded down and the upper one up, so neighbours share the bins around
        // their common edge and a narrow low band still has at least one bin.
        auto last = std::clamp(static_cast<uint32_t>(std::ceil(upper / k_spectrum_bin_hz)), first, k_highest_bin);
        bins[k] = { first, last };
    }
    return bins;
}

// Written out rather than std::complex's operator*, which adds NaN/infinity recovery the transform never
// needs and which compilers may evaluate differently.
std::complex<float> multiply(std::complex<float> a, std::complex<float> b)
{
    return { a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real() };
}

// `j` follows `i` with its bits reversed, by adding one from the top bit down. For n = 8, i = 1,
// 2, 3 give j = 4, 2, 6, so 1 swaps with 4 and 3 with 6. The length must be a power of two.
void bit_reverse(std::span<std::complex<float>> values)
{
    size_t n = values.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Each pair comes up twice, and swapping only when i < j keeps the second visit from
        // undoing the first.
        if (i < j)
            std::swap(values[i], values[j]);
    }
}

// Builds the value from bytes, so the host's byte order does not matter: 0x00 0x80 gives -32768.
int16_t sample_le(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

}  // namespace

const std::array<BandBins, k_spectrum_band_count>& spectrum_band_bins()
{
    static const auto bins = compute_band_bins();
    return bins;
}

// The factors of all stages lie one after another, length / 2 for each: for n = 8 that is 1 + 2 +
// 4 = 7, the n - 1 reserved.
std::vector<std::complex<float>> fft_twiddles(size_t n)
{
    std::vector<std::complex<float>> twiddles;
    twiddles.reserve(n > 0 ? n - 1 : 0);
    for (size_t length = 2; length <= n; length <<= 1) {
        float angle = -2.0f * std::numbers::pi_v<float> / static_cast<float>(length);
        std::complex<float> step { std::cos(angle), std::sin(angle) };
        std::complex<float> twiddle { 1.0f, 0.0f };
        for (size_t j = 0; j < length / 2; ++j) {
            twiddles.push_back(twiddle);
            twiddle = multiply(twiddle, step);
        }
    }
    return twiddles;
}

// `twiddles` must come from fft_twiddles with this same length, a power of two; neither is
// checked. The reordering has to come first, because the stages combine neighbours into ever
// longer blocks.
void fft_in_place(std::span<std::complex<float>> values, std::span<const std::complex<float>> twiddles)
{
    size_t n = values.size();
    bit_reverse(values);
    const std::complex<float>* stage = twiddles.data();
    for (size_t length = 2; length <= n; length <<= 1) {
        size_t half = length / 2;
        for (size_t start = 0; start < n; start += length) {
            for (size_t j = 0; j < half; ++j) {
                std::complex<float> even = values[start + j];
                std::complex<float> odd = multiply(stage[j], values[start + j + half]);
                values[start + j] = even + odd;
                values[start + j + half] = even - odd;
            }
        }
        // Moves on to the next stage's factors, in the order fft_twiddles stored them.
        stage += half;
    }
}

// Computes the factors anew on each call; a caller that transforms repeatedly should keep them and
// use the other overload.
void fft_in_place(std::span<std::complex<float>> values) { fft_in_place(values, fft_twiddles(values.size())); }

SpectrumLevels band_levels(std::span<const std::complex<float>> spectrum)
{
    SpectrumLevels levels {};
    const auto& bins = spectrum_band_bins();
    for (size_t band = 0; band < bins.size(); ++band) {
        float energy = 0.0f;
        for (uint32_t bin = bins[band].first; bin <= bins[band].last && bin < spectrum.size(); ++bin)
            energy += spectrum[bin].real() * spectrum[bin].real() + spectrum[bin].imag() * spectrum[bin].imag();
        // A full-scale sine centred on a bin reaches N / 4 there after the Hann window, so 4 / N
        // brings it back to 1.
        float amplitude = std::sqrt(energy) * 4.0f / static_cast<float>(k_spectrum_frames);
        // The lower limit keeps log10 away from zero: silence becomes -120 dB.
        float decibels = 20.0f * std::log10(std::max(amplitude, 0.000001f));
        // Maps -60 to 0 dB onto 0 to 1. An amplitude of 0.1 is -20 dB and gives 40 / 60, about
        // 0.67; silence is clamped to 0.
        levels[band] = std::clamp((decibels + 60.0f) / 60.0f, 0.0f, 1.0f);
    }
    return levels;
}

float smooth_level(float previous, float level)
{
    // A rise shows at once and a fall is gradual: from 1 into silence the level goes 0.78, then
    // about 0.61. The speed of the fall depends on how often this is called.
    return level > previous ? level : previous * 0.78f + level * 0.22f;
}

SpectrumAnalyser::SpectrumAnalyser()
    : m_twiddles(fft_twiddles(k_spectrum_frames))
{
    // The periodic Hann window (divisor N, not N - 1).
    for (size_t i = 0; i < k_spectrum_frames; ++i)
        m_window[i] = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(k_spectrum_frames));
}

// The reference leads to the analyser's own levels, which the next call overwrites, so a caller
// that keeps them must copy.
const SpectrumLevels& SpectrumAnalyser::analyse(std::span<const uint8_t, k_spectrum_window_bytes> pcm)
{
    for (size_t i = 0; i < k_spectrum_frames; ++i) {
        float left = sample_le(&pcm[i * 4]);
        float right = sample_le(&pcm[i * 4 + 2]);
        // The mean of both channels stays in the 16-bit range, so dividing by 32768 gives -1 up to
        // just under 1.
        float mono = (left + right) * 0.5f / 32768.0f;
        m_work[i] = { mono * m_window[i], 0.0f };
    }
    fft_in_place(m_work, m_twiddles);
    auto levels = band_levels(m_work);
    for (size_t band = 0; band < levels.size(); ++band)
        m_smoothed[band] = smooth_level(m_smoothed[band], levels[band]);
    return m_smoothed;
}

}  // namespace trv
