/*
 * Decodes pictures from memory into tightly packed 8-bit pixels, resizes them and encodes them as
 * PNG. The leading bytes choose the decoder: JPEG goes to TurboJPEG, which can shrink while
 * decoding, and the rest goes to stb_image at full size. Both paths read the header and check its
 * dimensions against the limits before pixel memory is allocated. Each call makes its own decoder
 * handle, so calls share no state here. Resizing and encoding first test that the buffer length
 * matches the stated dimensions.
 */
#include "trv/image.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <png.h>
#include <stb_image.h>
#include <stb_image_resize.h>
#include <turbojpeg.h>

namespace trv {

namespace {

struct TjHandleFree {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleFree>;

struct StbiFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// The lower bound comes first, since a negative side cast to unsigned would turn into a huge one.
// The area is multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the pixel
// limit.
Result<void> check_size(int width, int height, const ImageLimits& limits)
{
    if (width < 1 || height < 1)
        return make_error("изображение без точек");
    if (static_cast<uint32_t>(width) > limits.max_side || static_cast<uint32_t>(height) > limits.max_side
        || static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > limits.max_pixels)
        return make_error("изображение слишком велико: " + std::to_string(width) + "x" + std::to_string(height));
    return {};
}

// The smallest DCT scale whose longer side still reaches `fit`; 1/1 when `fit` is 0 or no smaller one does.
tjscalingfactor jpeg_scale(int width, int height, uint32_t fit)
{
    tjscalingfactor best { 1, 1 };
    int count = 0;
    // With `fit` at 0 the count stays 0 and the loop is skipped, which leaves 1/1.
    const tjscalingfactor* factors = fit ? tjGetScalingFactors(&count) : nullptr;
    int longer = std::max(width, height);
    for (int i = 0; i < count; ++i) {
        // For 4000x3000 and a fit of 1000, 1/4 gives 1000 and is kept, while 1/8 gives 500 and is
        // passed over.
        const auto& f = factors[i];
        if (f.num > f.denom || static_cast<uint32_t>(TJSCALED(longer, f)) < fit)
            continue;
        // Cross-multiplying compares the fractions without rounding: 1/4 beats 1/2 because 1*2 <
        // 1*4.
        if (f.num * best.denom < best.num * f.denom)
            best = f;
    }
    return best;
}

// The field order matters: decode_jpeg unpacks this struct by position.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int colorspace = 0;
};

Result<JpegHeader> read_jpeg_header(void* handle, std::string_view bytes, const ImageLimits& limits)
{
    JpegHeader header;
    int subsampling = 0;
    if (tjDecompressHeader3(handle, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()),
            &header.width, &header.height, &subsampling, &header.colorspace)
        != 0)
        return make_error(tjGetErrorStr2(handle));
    // The limits apply to the stored size, before any DCT scaling, so a small `fit` does not admit
    // an oversized file.
    TRY_VOID(check_size(header.width, header.height, limits));
    return header;
}

// Samples per pixel: the file's own (grey or RGB) or always RGBA.
enum class Layout { AsStored, Rgba };

Result<Image> decode_jpeg(std::string_view bytes, uint32_t fit, Layout layout, const ImageLimits& limits)
{
    TjHandle handle(tjInitDecompress());
    // There is no handle to ask when creation fails, so the message is read with a null one.
    if (!handle)
        return make_error(tjGetErrorStr2(nullptr));
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    auto size = static_cast<unsigned long>(bytes.size());
    auto [width, height, colorspace] = TRY(read_jpeg_header(handle.get(), bytes, limits));
    auto scale = jpeg_scale(width, height, fit);
    // Grey stays at one channel only for AsStored; Rgba always expands to four.
    int format = layout == Layout::Rgba ? TJPF_RGBA : colorspace == TJCS_GRAY ? TJPF_GRAY : TJPF_RGB;
    // TJSCALED rounds up, as the decompressor does, so a 1001-point side at 1/8 becomes 126. The
    // buffer has to be sized with the same rounding.
    Image image { .width = static_cast<uint32_t>(TJSCALED(width, scale)),
        .height = static_cast<uint32_t>(TJSCALED(height, scale)),
        .channels = static_cast<uint32_t>(tjPixelSize[format]) };
    image.pixels.resize(size_t { image.width } * image.height * image.channels);
    // The scale is not passed directly: TurboJPEG derives it from the requested width and height.
    // The pitch of 0 means rows without padding, matching the buffer size above.
    if (tjDecompress2(handle.get(), data, size, image.pixels.data(), static_cast<int>(image.width), 0,
            static_cast<int>(image.height), format, 0)
        != 0)
        return make_error(tjGetErrorStr2(handle.get()));
    return image;
}

// Reads only the header, without decoding pixels. The cast of the length to int relies on callers
// having refused anything above INT_MAX.
Result<ImageSize> read_other_size(std::string_view bytes, const ImageLimits& limits)
{
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width, &height, &channels))
        return make_error("неизвестный формат изображения");
    TRY_VOID(check_size(width, height, limits));
    return ImageSize { static_cast<uint32_t>(width), static_cast<uint32_t>(height) };
}

Result<Image> decode_other(std::string_view bytes, Layout layout, const ImageLimits& limits)
{
    // The size itself is dropped; the call is here to refuse an oversized picture before stb
    // allocates its pixels.
    TRY_VOID(read_other_size(bytes, limits));
    auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, channels = 0;
    // For stb, 0 means keep the file's own channel count.
    int wanted = layout == Layout::Rgba ? 4 : 0;
    std::unique_ptr<stbi_uc, StbiFree> pixels(stbi_load_from_memory(data, length, &width, &height, &channels, wanted));
    if (!pixels)
        return make_error(std::string("изображение не читается: ") + stbi_failure_reason());
    TRY_VOID(check_size(width, height, limits));
    // stb reports the file's channel count even when it converts, so a forced count must win: an
    // RGB file loaded as RGBA reports 3 but holds 4 per pixel.
    Image image { .width = static_cast<uint32_t>(width), .height = static_cast<uint32_t>(height),
        .channels = static_cast<uint32_t>(wanted ? wanted : channels) };
    size_t size = size_t { image.width } * image.height * image.channels;
    image.pixels.assign(pixels.get(), pixels.get() + size);
    return image;
}

// Guards the C libraries, which get a bare pointer and trust the dimensions: a 2x3 RGBA image must
// hold exactly 24 bytes. The 1 to 4 channel range also keeps encode_png's table index in bounds.
bool well_formed(const Image& image)
{
    return image.width >= 1 && image.height >= 1 && image.channels >= 1 && image.channels <= 4
        && image.pixels.size() == size_t { image.width } * image.height * image.channels;
}

Result<Image> decode_any(std::string_view bytes, uint32_t fit, Layout layout, const ImageLimits& limits)
{
    // Both decoders below narrow the length, stb's to int, so the check has to precede them.
    if (bytes.size() > INT_MAX)
        return make_error("изображение слишком велико");
    // `fit` affects JPEG only; other formats come back at full size, and unrecognised bytes are
    // still offered to stb.
    return is_jpeg(bytes) ? decode_jpeg(bytes, fit, layout, limits) : decode_other(bytes, layout, limits);
}

}  // namespace

PictureType picture_type(std::string_view bytes)
{
    if (bytes.starts_with("\x89PNG"))
        return PictureType::Png;
    if (bytes.starts_with("\xFF\xD8"))
        return PictureType::Jpeg;
    if (bytes.starts_with("GIF8"))
        return PictureType::Gif;
    // The length test must stay ahead of substr, which throws when its start lies past the end.
    // RIFF alone is not enough, as other containers such as WAV begin with it too.
    if (bytes.size() >= k_picture_signature_bytes && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return PictureType::Webp;
    return PictureType::Unknown;
}

bool is_jpeg(std::string_view bytes) { return picture_type(bytes) == PictureType::Jpeg; }

Result<ImageSize> read_image_size(std::string_view bytes)
{
    if (bytes.size() > INT_MAX)
        return make_error("изображение слишком велико");
    if (!is_jpeg(bytes))
        return read_other_size(bytes, {});
    TjHandle handle(tjInitDecompress());
    if (!handle)
        return make_error(tjGetErrorStr2(nullptr));
    auto header = TRY(read_jpeg_header(handle.get(), bytes, {}));
    return ImageSize { static_cast<uint32_t>(header.width), static_cast<uint32_t>(header.height) };
}

Result<Image> decode_image(std::string_view bytes, uint32_t fit) { return decode_any(bytes, fit, Layout::AsStored, {}); }

Result<Image> decode_image_rgba(std::string_view bytes, const ImageLimits& limits, uint32_t fit)
{
    return decode_any(bytes, fit, Layout::Rgba, limits);
}

// A zero target side is raised to 1. A malformed source yields an image with the target dimensions
// but no pixels, which encode_png then refuses.
Image scale_image(const Image& image, uint32_t width, uint32_t height)
{
    width = std::max(width, 1u);
    height = std::max(height, 1u);
    Image out { .width = width, .height = height, .channels = image.channels };
    if (!well_formed(image))
        return out;
    out.pixels.resize(size_t { width } * height * image.channels);
    int channels = static_cast<int>(image.channels);
    // Alpha is the last channel of grey+alpha (index 1) and RGBA (index 3). Naming it makes stb
    // weight colours by opacity, so hidden colours of transparent points do not bleed into edges.
    int alpha = channels == 2 || channels == 4 ? channels - 1 : STBIR_ALPHA_CHANNEL_NONE;
    // The triangle filter is a plain linear blend when shrinking; stb's default filter suits enlarging.
    bool shrinking = width <= image.width && height <= image.height;
    stbir_resize_uint8_generic(image.pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0,
        out.pixels.data(), static_cast<int>(width), static_cast<int>(height), 0, channels, alpha, 0,
        STBIR_EDGE_CLAMP, shrinking ? STBIR_FILTER_TRIANGLE : STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
    return out;
}

Result<std::string> encode_png(const Image& image)
{
    if (!well_formed(image))
        return make_error("изображение без точек");
    // Indexed by channels - 1, so the order must run from one channel to four.
    constexpr png_uint_32 k_formats[] = { PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA };
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = k_formats[image.channels - 1];
    png_alloc_size_t size = 0;
    // This first pass only measures: the macro runs the writer without a buffer and stores the
    // byte count in `size`.
    if (!png_image_write_get_memory_size(png, size, 0, image.pixels.data(), 0, nullptr))
        return make_error(png.message);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, image.pixels.data(), 0, nullptr))
        return make_error(png.message);
    // The write updates `size` to the bytes actually produced, and the string is cut to that.
    out.resize(size);
    return out;
}

}  // namespace trv
