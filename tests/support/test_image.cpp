/*
 * Makes single-colour PNGs and decodes JPEGs to packed RGB, three bytes a pixel, so tests can
 * compare colours.
 */
#include "test_image.hpp"

#include <png.h>
#include <turbojpeg.h>

namespace trv::test {

std::string solid_png(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba)
{
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < size_t(width) * height; ++i)
        pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no buffer this call only works out the size; the second call writes the file into a
    // string of that length.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string png(size, '\0');
    png_image_write_to_memory(&image, png.data(), &size, 0, pixels.data(), 0, nullptr);
    return png;
}

std::array<int, 3> DecodedJpeg::at(int x, int y) const
{
    size_t i = (size_t(y) * width + x) * 3;
    // In a picture 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27. An empty rgb, as
    // after a failed decode, gives -1 for each channel.
    if (i + 2 >= rgb.size())
        return { -1, -1, -1 };
    return { rgb[i], rgb[i + 1], rgb[i + 2] };
}

DecodedJpeg decode_jpeg(const std::string& jpeg)
{
    DecodedJpeg out;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colorspace = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(handle, bytes, jpeg.size(), &out.width, &out.height, &subsampling, &colorspace) == 0) {
        out.rgb.resize(size_t(out.width) * out.height * 3);
        // Clearing the pixels keeps a half-decoded picture from passing as a whole one.
        if (tjDecompress2(handle, bytes, jpeg.size(), out.rgb.data(), out.width, 0, out.height, TJPF_RGB, 0) != 0)
            out.rgb.clear();
    }
    tjDestroy(handle);
    return out;
}

}  // namespace trv::test
