// Pictures on the frame path: JPEG encoding straight from a captured or decoded buffer, scaled to the
// wanted size when it differs (decoding is image.hpp's). A JpegEncoder owns its libjpeg-turbo handle and
// scratch buffers and belongs to one thread (one per capture thread).
#pragma once

#include "trv/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trv {

enum class PixelFormat : uint8_t {
    Rgb,   // R, G, B
    Bgrx,  // B, G, R, unused: what x11vnc and a 32-bit frame buffer deliver
    Rgba,  // R, G, B, A: a decoded picture
};

// Pixels someone else owns; `stride` is the bytes from one row to the next.
struct ImageView {
    const uint8_t* data = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    size_t stride = 0;
    PixelFormat format = PixelFormat::Rgb;
};

struct RgbaImage {
    std::vector<uint8_t> pixels;  // width * height * 4
    uint32_t width = 0;
    uint32_t height = 0;
    ImageView view() const { return { pixels.data(), width, height, size_t { width } * 4, PixelFormat::Rgba }; }
};

// Pictures larger than this on either side are refused before anything is allocated.
constexpr uint32_t k_max_image_side = 16384;

class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // A baseline JPEG (4:2:0) of the image scaled to width x height; quality limited to 20..95.
    Result<std::string> encode(const ImageView& image, uint32_t width, uint32_t height, int quality);

private:
    void* m_handle = nullptr;  // tjhandle
    std::vector<uint8_t> m_argb;    // the image in B,G,R,X order when it must be converted before scaling
    std::vector<uint8_t> m_scaled;  // B,G,R,X at the wanted size
    std::vector<uint8_t> m_planes;  // I420 at the wanted size
};

// encode with an encoder of the calling thread's own.
Result<std::string> encode_jpeg(const ImageView& image, uint32_t width, uint32_t height, int quality);

}  // namespace trv
