/*
 * Builds solid red images in memory, encodes them with encode_jpeg and decodes the JPEG again, so
 * that channel order and output size are judged on real pixels. The sources use three pixel
 * layouts and are either already 320x200 or have to be scaled up or down. A second test passes
 * views and sizes that cannot be encoded and expects a failed result.
 */
#include "monitor/lib/frame_image.hpp"

#include "test_image.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(FrameImage, EncodesEveryLayoutAtTheWantedSize)
{
    struct Case {
        const char* name;
        PixelFormat format;
        std::vector<uint8_t> pixel;  // one red pixel in that layout
        uint32_t width, height;      // of the source
    };
    const Case cases[] = {
        { "RGB as is", PixelFormat::Rgb, { 255, 0, 0 }, 320, 200 },
        { "RGB scaled", PixelFormat::Rgb, { 255, 0, 0 }, 640, 480 },
        { "BGRX scaled", PixelFormat::Bgrx, { 0, 0, 255, 0 }, 1920, 1080 },
        { "BGRX as is", PixelFormat::Bgrx, { 0, 0, 255, 0 }, 320, 200 },
        { "RGBA scaled", PixelFormat::Rgba, { 255, 0, 0, 255 }, 100, 50 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> buffer;
        for (size_t i = 0; i < size_t(c.width) * c.height; ++i)
            buffer.insert(buffer.end(), c.pixel.begin(), c.pixel.end());
        // The fourth field is the stride in bytes. Rows are packed here, so a 1920-wide BGRX
        // source has 1920 * 4 = 7680.
        ImageView view { buffer.data(), c.width, c.height, c.width * c.pixel.size(), c.format };
        auto jpeg = encode_jpeg(view, 320, 200, 75);
        ASSERT_TRUE(jpeg.ok()) << jpeg.error();
        auto decoded = test::decode_jpeg(*jpeg);
        ASSERT_EQ(std::make_pair(decoded.width, decoded.height), std::make_pair(320, 200));
        auto [r, g, b] = decoded.at(160, 100);
        // JPEG is lossy, so red is checked by threshold. Swapping red and blue would leave r near
        // 0 and fail here.
        EXPECT_GT(r, 230);
        EXPECT_LT(g + b, 60);
    }
}

TEST(FrameImage, RefusesWhatItCannotEncode)
{
    uint8_t pixel[3] = {};
    EXPECT_FALSE(encode_jpeg({ pixel, 0, 1, 3, PixelFormat::Rgb }, 320, 200, 75).ok());
    EXPECT_FALSE(encode_jpeg({ pixel, 1, 1, 2, PixelFormat::Rgb }, 320, 200, 75).ok()) << "a stride shorter than a row";
    EXPECT_FALSE(encode_jpeg({ pixel, 1, 1, 3, PixelFormat::Rgb }, 0, 200, 75).ok());
}

}  // namespace
}  // namespace trv
