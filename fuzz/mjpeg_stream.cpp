// ffmpeg's MJPEG output as the capture thread reads it, cut at arbitrary points: every picture handed on
// runs from a start marker to an end marker, and what waits for the next read stays bounded.
#include "monitor/mjpeg_splitter.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view stream(reinterpret_cast<const char*>(data), size);
    trv::MjpegSplitter splitter;
    auto check = [](std::string_view jpeg) {
        if (!jpeg.starts_with("\xFF\xD8") || !jpeg.ends_with("\xFF\xD9") || jpeg.size() < 4)
            __builtin_trap();
    };
    // The first byte picks the read size, so reads split markers in every way.
    size_t step = size ? 1 + data[0] % 97 : 1;
    for (size_t at = 0; at < stream.size(); at += step) {
        splitter.feed(stream.substr(at, step), check);
        if (splitter.pending() > trv::k_max_mjpeg_pending)
            __builtin_trap();
    }
    return 0;
}
