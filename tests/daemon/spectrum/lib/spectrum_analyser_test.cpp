/*
 * Checks the spectrum analyser from its parts up to whole windows of sound: the table of bins per
 * band, the Fourier transform, the smoothing of levels and the final clamp. Synthetic 16-bit
 * stereo PCM is built in memory, viewed as a fixed-size window and passed to analyse, which
 * returns one level per band. An analyser remembers its previous levels, so tests that need a
 * clean start create their own, and the decay test relies on calling the same one twice.
 */
#include "spectrum/lib/spectrum_analyser.hpp"

#include <cmath>
#include <fftw3.h>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace trv {
namespace {

// 2048 stereo frames of a sine (same on both channels) at `hz` with peak `amplitude` of full scale.
std::vector<uint8_t> sine_window(double hz, double amplitude)
{
    // Each frame takes 4 bytes: left low, left high, right low, right high. At 1000 Hz a period is
    // 48 frames, and an amplitude of 0.125 peaks at 4096.
    std::vector<uint8_t> pcm(k_spectrum_window_bytes);
    for (size_t i = 0; i < k_spectrum_frames; ++i) {
        auto sample = static_cast<int16_t>(std::lround(amplitude * 32767.0 * std::sin(2 * std::numbers::pi * hz * double(i) / 48000.0)));
        auto bits = static_cast<uint16_t>(sample);
        for (size_t channel = 0; channel < 2; ++channel) {
            pcm[i * 4 + channel * 2] = static_cast<uint8_t>(bits & 0xff);
            pcm[i * 4 + channel * 2 + 1] = static_cast<uint8_t>(bits >> 8);
        }
    }
    return pcm;
}

// Precondition: the vector holds at least a whole window. The span owns nothing, but a temporary
// vector lives until the end of the full expression, so it may be passed straight into analyse.
std::span<const uint8_t, k_spectrum_window_bytes> window_of(const std::vector<uint8_t>& pcm)
{
    return std::span<const uint8_t, k_spectrum_window_bytes>(pcm.data(), k_spectrum_window_bytes);
}

TEST(Spectrum, BandBinsFollowTheCentreFrequencies)
{
    // A bin is 48000 / 2048 = 23.4375 Hz wide, so a 1000 Hz tone falls near bin 42.7, inside { 41,
    // 54 }. Each range starts one bin below the previous range's last, and the table ends at 1024,
    // half the transform size.
    const BandBins expected[k_spectrum_band_count] = {
        { 1, 3 }, { 2, 3 }, { 2, 4 }, { 3, 5 }, { 4, 7 }, { 6, 9 }, { 8, 11 }, { 10, 15 },
        { 14, 19 }, { 18, 25 }, { 24, 32 }, { 31, 42 }, { 41, 54 }, { 53, 71 }, { 70, 93 }, { 92, 123 },
        { 122, 161 }, { 160, 210 }, { 209, 273 }, { 272, 356 }, { 355, 456 }, { 455, 573 }, { 572, 702 }, { 701, 1024 },
    };
    const auto& bins = spectrum_band_bins();
    for (size_t band = 0; band < k_spectrum_band_count; ++band) {
        SCOPED_TRACE("band " + std::to_string(band + 1));
        EXPECT_EQ(bins[band].first, expected[band].first);
        EXPECT_EQ(bins[band].last, expected[band].last);
    }
}

// FFTW serves as an independent reference: a transform with a wrong bit reversal, twiddle sign or stage
// order would differ by far more than single-precision rounding.
TEST(Spectrum, TransformMatchesFftw)
{
    const size_t sizes[] = { 2, 8, 2048 };
    for (size_t n : sizes) {
        SCOPED_TRACE("size " + std::to_string(n));
        std::vector<std::complex<float>> ours(n);
        // The imaginary part is not zero, so the spectrum lacks the mirror symmetry of a real
        // signal, which could hide a swapped or conjugated result.
        for (size_t i = 0; i < n; ++i)
            ours[i] = { std::sin(0.37f * float(i)) + 0.25f * std::cos(1.9f * float(i)), float(i % 7) * 0.01f };
        // Copied before fft_in_place overwrites the samples. FFTW_ESTIMATE leaves the arrays alone
        // while planning, so the input can be filled beforehand.
        std::vector<std::complex<float>> input = ours, reference(n);
        auto* plan = fftwf_plan_dft_1d(int(n), reinterpret_cast<fftwf_complex*>(input.data()),
            reinterpret_cast<fftwf_complex*>(reference.data()), FFTW_FORWARD, FFTW_ESTIMATE);
        fftwf_execute(plan);
        fftwf_destroy_plan(plan);
        fft_in_place(ours);
        // Rounding error grows with the size, and so does the tolerance: about 0.0045 for 2048
        // points.
        float scale = std::sqrt(float(n));
        for (size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(ours[i].real(), reference[i].real(), 1e-4f * scale) << "bin " << i;
            ASSERT_NEAR(ours[i].imag(), reference[i].imag(), 1e-4f * scale) << "bin " << i;
        }
    }
}

TEST(Spectrum, ToneLightsItsBandAndSilenceReadsZero)
{
    SpectrumAnalyser silent;
    std::vector<uint8_t> silence(k_spectrum_window_bytes, 0);
    // Silence has no finite value in decibels, so exact zero also rules out an infinity or NaN
    // reaching the levels.
    for (float level : silent.analyse(window_of(silence)))
        EXPECT_EQ(level, 0.0f);

    SpectrumAnalyser analyser;
    auto levels = analyser.analyse(window_of(sine_window(1000, 0.125)));
    auto loudest = std::max_element(levels.begin(), levels.end()) - levels.begin();
    EXPECT_EQ(loudest, 12);  // band 13, 1100 Hz, bins 41-54
    EXPECT_NEAR(levels[12], 0.73f, 0.01f);
    EXPECT_LT(levels[0], 0.1f);
    EXPECT_LT(levels[23], 0.1f);
}

TEST(Spectrum, LevelsRiseAtOnceAndFallSlowly)
{
    struct Case {
        const char* name;
        float previous, level, smoothed;
    };
    const Case cases[] = {
        { "rise is taken whole", 0.2f, 0.9f, 0.9f },
        { "fall keeps 78% of the old level", 1.0f, 0.0f, 0.78f },
        { "fall blends", 0.5f, 0.25f, 0.5f * 0.78f + 0.25f * 0.22f },
        { "steady", 0.4f, 0.4f, 0.4f },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(smooth_level(c.previous, c.level), c.smoothed);
    }

    // Through the analyser: a tone, then silence, decays band 13 by 0.78 per analysis.
    SpectrumAnalyser analyser;
    // The first analysis takes the rise whole; silence then contributes 0 * 0.22, leaving exactly
    // 78% of the loud level.
    float loud = analyser.analyse(window_of(sine_window(1000, 0.125)))[12];
    std::vector<uint8_t> silence(k_spectrum_window_bytes, 0);
    EXPECT_FLOAT_EQ(analyser.analyse(window_of(silence))[12], loud * 0.78f);
}

TEST(Spectrum, FullScaleClampsAtOne)
{
    SpectrumAnalyser analyser;
    // A full-scale square wave at 1 kHz puts more than 0 dB into its band.
    std::vector<uint8_t> pcm(k_spectrum_window_bytes);
    for (size_t i = 0; i < k_spectrum_frames; ++i) {
        // 24 frames low and 24 high make a 48-frame period, 1 kHz. The fundamental of a square
        // wave is 4/π, about 1.27 times its peak, which is what passes 0 dB.
        uint16_t bits = (i / 24) % 2 ? 0x7fff : 0x8000;
        for (size_t b = 0; b < 4; b += 2) {
            pcm[i * 4 + b] = uint8_t(bits & 0xff);
            pcm[i * 4 + b + 1] = uint8_t(bits >> 8);
        }
    }
    auto levels = analyser.analyse(window_of(pcm));
    EXPECT_EQ(*std::max_element(levels.begin(), levels.end()), 1.0f);
}

}  // namespace
}  // namespace trv
