// Raster images in memory: decoding JPEG (libjpeg-turbo), PNG and the other formats stb_image reads into
// 8-bit samples, scaling, and PNG encoding. The size of an image is read from its header and checked against the caps
// below before any pixel memory is taken, so a small file that declares a huge picture costs nothing.
// Pure functions; any thread.
#pragma once

#include "trv/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

constexpr uint32_t k_image_max_side = 8192;
constexpr uint64_t k_image_max_pixels = 32ull * 1024 * 1024;

// Rows from the top, no padding; `channels` samples per pixel: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::vector<uint8_t> pixels;  // width * height * channels bytes
};

struct ImageSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// How large a picture may be, checked from its header before any pixel memory is taken.
struct ImageLimits {
    uint32_t max_side = k_image_max_side;
    uint64_t max_pixels = k_image_max_pixels;
};

// The kinds of picture a file's first bytes name. Every check of "is this a picture, and which" goes
// through picture_type, so the cover check, the reply's content type and the decoder agree.
enum class PictureType { Unknown, Png, Jpeg, Gif, Webp };
// How many first bytes picture_type needs to tell every kind apart (a WebP needs 13).
constexpr size_t k_picture_signature_bytes = 13;
// 89 50 4E 47 a PNG, FF D8 a JPEG, "GIF8" a GIF, "RIFF" with "WEBP" at bytes 8 to 11 and at least 13 bytes
// a WebP; anything else (fewer than 2 bytes among it) Unknown.
PictureType picture_type(std::string_view bytes);
// picture_type says JPEG.
bool is_jpeg(std::string_view bytes);

// The size the file's header declares, checked against the caps; no pixel is decoded.
Result<ImageSize> read_image_size(std::string_view bytes);

// Decodes the bytes, keeping the file's own colour layout. With `fit` non-zero a JPEG may be decoded at a
// reduced scale, never below what a picture of `fit` pixels on its longer side needs.
Result<Image> decode_image(std::string_view bytes, uint32_t fit = 0);

// Decodes the bytes into 4 channels, R, G, B, A (alpha 255 where the file has none), for a texture or a
// frame encoder; a picture beyond `limits` is refused from its header. At full scale, or with `fit`
// non-zero a JPEG at the smallest reduced scale whose longer side still reaches `fit` pixels.
Result<Image> decode_image_rgba(std::string_view bytes, const ImageLimits& limits = {}, uint32_t fit = 0);

// The image resampled to width x height (both at least 1) with a triangle filter; alpha is kept.
Image scale_image(const Image& image, uint32_t width, uint32_t height);

// The image as PNG in its own colour layout.
Result<std::string> encode_png(const Image& image);

}  // namespace trv
