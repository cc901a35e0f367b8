/*
 * Shows how large a preview picture is decoded for the size it is drawn at. The first test checks
 * preview_decode_side as plain arithmetic over picture and drawn sizes. The second sends a real
 * JPEG from encode_jpeg through decode_jpeg_rgba and checks that the pixels come out at the
 * reduced size.
 */
#include "gui/preview.hpp"

#include "monitor/lib/frame_image.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// The candidates are the longer side and its half, quarter and eighth. For 1280 drawn at 1000,
// 1280 is 280 away and 640 is 360 away, so full size wins. For 1920 drawn at 720, 960 and 480 are
// both 240 away and the larger is expected.
TEST(PreviewDecode, HalvesThePictureTowardsTheDrawnSide)
{
    struct Case {
        const char* name;
        ImageSize picture;
        uint32_t drawn_side;
        uint32_t decoded_side;
    };
    const Case cases[] = {
        { "nothing drawn yet: full size", { 1280, 800 }, 0, 0 },
        { "1280 drawn at 720: a half is nearer", { 1280, 800 }, 720, 640 },
        { "1280 drawn at 1000: full size is nearer", { 1280, 800 }, 1000, 1280 },
        { "drawn larger than the picture", { 1280, 800 }, 2000, 1280 },
        { "drawn at 400: a quarter", { 1280, 800 }, 400, 320 },
        { "drawn tiny: never below an eighth", { 1280, 800 }, 20, 160 },
        { "1920 drawn at 720: a half", { 1920, 1080 }, 720, 960 },
        { "portrait: the longer side is the height", { 800, 1280 }, 500, 640 },
        { "odd sides round up as the decoder does", { 1281, 801 }, 641, 641 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(preview_decode_side(c.picture, c.drawn_side), c.decoded_side);
    }
}

TEST(PreviewDecode, DecodesAtTheReducedSizeWithTheSameColours)
{
    // One flat colour fills the frame, so averaging pixels in a reduced decode cannot change it
    // and the middle pixel can stand for the picture.
    RgbaImage frame { std::vector<uint8_t>(size_t { 1280 } * 800 * 4), 1280, 800 };
    for (size_t i = 0; i < frame.pixels.size(); i += 4) {
        frame.pixels[i] = 200;
        frame.pixels[i + 1] = 40;
        frame.pixels[i + 2] = 90;
        frame.pixels[i + 3] = 255;
    }
    auto jpeg = encode_jpeg(frame.view(), 1280, 800, 75);
    ASSERT_TRUE(jpeg.ok()) << jpeg.error();
    struct Case {
        uint32_t drawn_side;
        int width, height;
    };
    for (Case c : { Case { 0, 1280, 800 }, Case { 720, 640, 400 }, Case { 300, 320, 200 } }) {
        SCOPED_TRACE(c.drawn_side);
        auto picture = decode_jpeg_rgba(*jpeg, k_max_preview_side, c.drawn_side);
        ASSERT_TRUE(picture.ok()) << picture.error();
        EXPECT_EQ(std::make_pair(picture->width, picture->height), std::make_pair(c.width, c.height));
        ASSERT_EQ(picture->pixels.size(), size_t(c.width) * size_t(c.height) * 4);
        // Byte offset of the middle pixel, four bytes each: for 640 by 400 it is (200 * 640 + 320)
        // * 4 = 513280. The colours get a tolerance because JPEG is lossy. Alpha is exact because
        // JPEG does not carry it.
        size_t middle = (size_t(c.height / 2) * size_t(c.width) + size_t(c.width / 2)) * 4;
        EXPECT_NEAR(picture->pixels[middle], 200, 6);
        EXPECT_NEAR(picture->pixels[middle + 1], 40, 6);
        EXPECT_NEAR(picture->pixels[middle + 2], 90, 6);
        EXPECT_EQ(picture->pixels[middle + 3], 255);
    }
    // Drawn at 720 the result would be only 640 wide, below the limit of 1000, yet the 1280 of the
    // source is what counts.
    EXPECT_FALSE(decode_jpeg_rgba(*jpeg, 1000, 720).ok()) << "the side limit holds for the full picture";
}

}  // namespace
}  // namespace trv
