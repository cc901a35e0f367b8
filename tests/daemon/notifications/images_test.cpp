/*
 * Checks how notification pictures are shrunk to a limit and how raw image hints are accepted or
 * refused and turned into RGBA. Small helpers build a PNG or a hint structure from a few numbers,
 * so a case names only the sizes that matter. Results are judged by reading the size back from the
 * produced PNG or by comparing pixel bytes.
 */
#include "notifications/images.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

std::string png_of(uint32_t width, uint32_t height, uint32_t channels = 4)
{
    Image image { width, height, channels, std::vector<uint8_t>(size_t { width } * height * channels, 77) };
    return *encode_png(image);
}

ImageSize size_of_png(const std::optional<std::string>& png)
{
    // EXPECT_TRUE records a failure but does not stop the test, so the next line must still cope
    // with an empty result instead of dereferencing it.
    EXPECT_TRUE(png.has_value());
    return png ? *read_image_size(*png) : ImageSize {};
}

HintValue image_hint(int32_t width, int32_t height, int32_t rowstride, int32_t channels, size_t data_size)
{
    std::string data(data_size, '\x10');
    // Each byte holds its own offset (modulo 251), so an expected pixel list shows exactly which
    // source bytes were read.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i % 251);
    // The fields have no names, so their order is the contract: width, height, rowstride, alpha
    // flag, bits per sample, channels, pixel bytes.
    return HintValue { HintValue::Fields { {
        { width }, { height }, { rowstride }, { false }, { int32_t { 8 } }, { channels }, { HintValue::Bytes { data } } } } };
}

TEST(NotificationImages, ScaledImageSizes)
{
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t limit;
        uint32_t width, height;
    };
    // The longer side is brought down to the limit and the other follows: 512 to 128 divides by 4,
    // so 256 becomes 64. For 1x1000 the width would be 0.128, and the result must still be one
    // column wide.
    const Case cases[] = {
        { "64x64 stays", png_of(64, 64), 128, 64, 64 },
        { "512x256 for icons", png_of(512, 256), 128, 128, 64 },
        { "512x256 for hints", png_of(512, 256, 3), 192, 192, 96 },
        { "tall and thin keeps one column", png_of(1, 1000, 1), 128, 1, 128 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto size = size_of_png(load_scaled_image(c.bytes, c.limit));
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
    EXPECT_EQ(load_scaled_image("not an image", 128), std::nullopt);
    EXPECT_EQ(fitted_size(1000, 333, 192), (std::pair<uint32_t, uint32_t> { 192, 64 }));  // 63.936 rounds up
}

TEST(NotificationImages, ImageHintChecks)
{
    struct Case {
        const char* name;
        HintValue hint;
        bool usable;
    };
    HintValue six_fields = image_hint(2, 2, 8, 4, 16);
    // Drops the last field, the pixel bytes.
    std::get<HintValue::Fields>(six_fields.value).values.pop_back();
    HintValue eight_fields = image_hint(2, 2, 8, 4, 16);
    std::get<HintValue::Fields>(eight_fields.value).values.push_back({ std::string("extra") });
    HintValue text_width = image_hint(2, 2, 8, 4, 16);
    std::get<HintValue::Fields>(text_width.value).values[0] = { std::string("2") };
    // Each refused size breaks one rule while the rest stays consistent. Width 1025 comes with a
    // matching rowstride and data size of 4100, so only the limit of 1024 can refuse it. Two rows
    // of 8 bytes need 16, so 15 is too short.
    const Case cases[] = {
        { "width 1024", image_hint(1024, 1, 4096, 4, 4096), true },
        { "width 1025", image_hint(1025, 1, 4100, 4, 4100), false },
        { "width 0", image_hint(0, 1, 4, 4, 4), false },
        { "height 1025", image_hint(1, 1025, 4, 4, 4100), false },
        { "channels 2", image_hint(2, 2, 4, 2, 8), false },
        { "rowstride below width x channels", image_hint(2, 2, 7, 4, 16), false },
        { "negative rowstride", image_hint(2, 2, -8, 4, 16), false },
        { "data too short", image_hint(2, 2, 8, 4, 15), false },
        { "padded rows", image_hint(2, 2, 10, 3, 20), true },
        { "six fields", six_fields, false },
        { "eight fields", eight_fields, true },
        { "a text width", text_width, false },
        { "not a structure", HintValue { std::string("x") }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_image_hint(c.hint).has_value(), c.usable);
    }
}

TEST(NotificationImages, ImageHintPixelsBecomeRgba)
{
    auto rgb = decode_image_hint(image_hint(2, 2, 10, 3, 20));  // 4 bytes of padding after each row of 6
    ASSERT_TRUE(rgb);
    EXPECT_EQ(rgb->channels, 4u);
    // Row 0 is bytes 0 to 5, bytes 6 to 9 are skipped as padding, and row 1 starts at offset 10.
    // Each pixel gains an alpha of 255.
    const std::vector<uint8_t> expected_rgb { 0, 1, 2, 255, 3, 4, 5, 255, 10, 11, 12, 255, 13, 14, 15, 255 };
    EXPECT_EQ(rgb->pixels, expected_rgb);
    auto rgba = decode_image_hint(image_hint(1, 2, 4, 4, 8));  // has_alpha false: the fourth byte is alpha all the same
    ASSERT_TRUE(rgba);
    EXPECT_EQ(rgba->pixels, (std::vector<uint8_t> { 0, 1, 2, 3, 4, 5, 6, 7 }));
}

}  // namespace
}  // namespace trv
