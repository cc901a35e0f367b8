// Analyses whatever PCM the capture tool might send (repeated to fill a window): every level must stay
// a number in 0..1, however loud or odd the samples.
#include "spectrum/lib/spectrum_analyser.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static std::array<uint8_t, trv::k_spectrum_window_bytes> window;
    for (size_t i = 0; i < window.size(); ++i)
        window[i] = data[i % size];
    trv::SpectrumAnalyser analyser;
    for (int pass = 0; pass < 2; ++pass) {
        for (float level : analyser.analyse(window)) {
            if (!(level >= 0.0f && level <= 1.0f))
                std::abort();
        }
    }
    return 0;
}
