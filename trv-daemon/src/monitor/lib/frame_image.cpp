/*
 * Turns raw pixels into JPEG bytes by one of two routes. At the wanted size the source buffer goes
 * straight to libjpeg-turbo; otherwise it is brought to B,G,R,X, scaled, split into I420 planes
 * and compressed from those. The scratch vectors and the handle are reused from call to call, so
 * an encoder must not be used by two threads at once; encode_jpeg keeps one per thread.
 */
#include "monitor/lib/frame_image.hpp"

#include <algorithm>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>

namespace trv {

namespace {

int pixel_size(PixelFormat format) { return format == PixelFormat::Rgb ? 3 : 4; }

int tj_format(PixelFormat format)
{
    switch (format) {
    case PixelFormat::Rgb: return TJPF_RGB;
    case PixelFormat::Bgrx: return TJPF_BGRX;
    case PixelFormat::Rgba: return TJPF_RGBA;
    }
    return TJPF_RGB;
}

// The JPEG bytes libjpeg-turbo allocated, freed once copied out.
struct TjBuffer {
    // Null makes libjpeg-turbo allocate the buffer itself. The destructor frees it on error
    // returns as well.
    unsigned char* data = nullptr;
    unsigned long size = 0;
    ~TjBuffer() { tjFree(data); }
};

// Call it right after the failing call, since the handle keeps only its latest error.
std::string tj_error(void* handle) { return std::string("JPEG: ") + tjGetErrorStr2(handle); }

}  // namespace

// A failed tjInitCompress leaves a null handle, which encode reports as an error.
JpegEncoder::JpegEncoder()
    : m_handle(tjInitCompress())
{
}

JpegEncoder::~JpegEncoder()
{
    if (m_handle)
        tjDestroy(m_handle);
}

Result<std::string> JpegEncoder::encode(const ImageView& image, uint32_t width, uint32_t height, int quality)
{
    if (!m_handle)
        return make_error("JPEG: кодировщик не создан");
    // The side limit keeps the sizes below in range: 16384 x 16384 x 4 is 1 GiB, which still fits
    // an int. The stride must cover a full row, at least 3840 bytes for 1280 Rgb pixels.
    if (!image.data || image.width == 0 || image.height == 0 || width == 0 || height == 0 || width > k_max_image_side
        || height > k_max_image_side || image.width > k_max_image_side || image.height > k_max_image_side
        || image.stride < size_t { image.width } * pixel_size(image.format))
        return make_error("JPEG: пустое или слишком большое изображение");
    quality = std::clamp(quality, 20, 95);
    TjBuffer jpeg;
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    if (image.width == width && image.height == height) {
        if (tjCompress2(m_handle, image.data, w, static_cast<int>(image.stride), h, tj_format(image.format), &jpeg.data, &jpeg.size,
                TJSAMP_420, quality, TJFLAG_FASTDCT) != 0)
            return make_error(tj_error(m_handle));
        return std::string(reinterpret_cast<const char*>(jpeg.data), jpeg.size);
    }
    // Scaling works on B,G,R,X rows; then I420, so the encoder skips its own colour conversion.
    int src_w = static_cast<int>(image.width);
    int src_h = static_cast<int>(image.height);
    const uint8_t* argb = image.data;
    int argb_stride = static_cast<int>(image.stride);
    // libyuv names formats by their little-endian word, so its ARGB is B,G,R,A in memory, RAW is
    // R,G,B and ABGR is R,G,B,A. A Bgrx source already fits and is read in place.
    if (image.format != PixelFormat::Bgrx) {
        m_argb.resize(size_t { image.width } * image.height * 4);
        argb = m_argb.data();
        argb_stride = src_w * 4;
        if (image.format == PixelFormat::Rgb)
            libyuv::RAWToARGB(image.data, static_cast<int>(image.stride), m_argb.data(), argb_stride, src_w, src_h);
        else
            libyuv::ABGRToARGB(image.data, static_cast<int>(image.stride), m_argb.data(), argb_stride, src_w, src_h);
    }
    m_scaled.resize(size_t { width } * height * 4);
    libyuv::ARGBScale(argb, argb_stride, src_w, src_h, m_scaled.data(), w * 4, w, h, libyuv::kFilterBox);
    // Chroma sides round up so an odd last column or row keeps its sample: a width of 1281 gives
    // 641.
    int chroma_w = (w + 1) / 2;
    int chroma_h = (h + 1) / 2;
    // The three planes lie back to back without padding. For 1280x800 that is 1024000 + 2 x 256000
    // = 1536000 bytes.
    m_planes.resize(size_t(w) * h + 2 * size_t(chroma_w) * chroma_h);
    uint8_t* y = m_planes.data();
    uint8_t* u = y + size_t(w) * h;
    uint8_t* v = u + size_t(chroma_w) * chroma_h;
    libyuv::ARGBToI420(m_scaled.data(), w * 4, y, w, u, chroma_w, v, chroma_w, w, h);
    const unsigned char* planes[3] = { y, u, v };
    int strides[3] = { w, chroma_w, chroma_w };
    if (tjCompressFromYUVPlanes(m_handle, planes, w, strides, h, TJSAMP_420, &jpeg.data, &jpeg.size, quality, TJFLAG_FASTDCT) != 0)
        return make_error(tj_error(m_handle));
    return std::string(reinterpret_cast<const char*>(jpeg.data), jpeg.size);
}

Result<std::string> encode_jpeg(const ImageView& image, uint32_t width, uint32_t height, int quality)
{
    thread_local JpegEncoder encoder;
    return encoder.encode(image, width, height, quality);
}

}  // namespace trv
