/*
 * Encodes flat or simple pictures in memory, decodes them again and compares size, channel count
 * and samples, so no image files are needed. PNG is lossless and is compared exactly, whereas JPEG
 * samples are only checked loosely. The refusal tests feed damaged or oversized input and also
 * bound the time, which shows that a huge declared size does not lead to a huge decode. Scaling is
 * checked on its own with flat pictures.
 */
#include "trv/image.hpp"

#include "test_image.hpp"

#include <array>
#include <chrono>
#include <gtest/gtest.h>
#include <tuple>
#include <turbojpeg.h>

namespace trv {
namespace {

// Every sample gets the same value, alpha included. The size_t in the product widens it before
// multiplying, so it does not wrap at 32 bits.
Image filled(uint32_t width, uint32_t height, uint32_t channels, uint8_t value = 200)
{
    return Image { width, height, channels, std::vector<uint8_t>(size_t { width } * height * channels, value) };
}

// Returns an empty string when compression fails. One-channel images become grey JPEGs; all others
// are read as RGB, so pass only one or three channels.
std::string jpeg_of(const Image& image)
{
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // Pitch 0 tells TurboJPEG that rows are packed without padding. With a null buffer it
    // allocates the output itself, so tjFree must release it, after the bytes are copied.
    int r = tjCompress2(handle, image.pixels.data(), static_cast<int>(image.width), 0, static_cast<int>(image.height),
        image.channels == 1 ? TJPF_GRAY : TJPF_RGB, &out, &size, image.channels == 1 ? TJSAMP_GRAY : TJSAMP_420, 80, 0);
    std::string bytes = r == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
    tjFree(out);
    tjDestroy(handle);
    return bytes;
}

TEST(Image, PngRoundTripKeepsEveryColourLayout)
{
    for (uint32_t channels = 1; channels <= 4; ++channels) {
        SCOPED_TRACE(channels);
        Image image = filled(5, 3, channels);
        // One sample differs from the rest, so a flat result would not pass.
        image.pixels[0] = 7;
        auto png = encode_png(image);
        ASSERT_TRUE(png.ok()) << png.error();
        auto back = decode_image(*png);
        ASSERT_TRUE(back.ok()) << back.error();
        EXPECT_EQ(back->width, 5u);
        EXPECT_EQ(back->height, 3u);
        EXPECT_EQ(back->channels, channels);
        EXPECT_EQ(back->pixels, image.pixels);
    }
}

TEST(Image, JpegDecodesAtFullOrReducedScale)
{
    std::string jpeg = jpeg_of(filled(4000, 3000, 3, 90));
    ASSERT_FALSE(jpeg.empty());
    auto full = decode_image(jpeg);
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->width, 4000u);
    EXPECT_EQ(full->channels, 3u);
    auto reduced = decode_image(jpeg, 128);
    ASSERT_TRUE(reduced.ok()) << reduced.error();
    // 4000 / 8 = 500 and 3000 / 8 = 375, so the shorter side is still above 128.
    EXPECT_EQ(reduced->width, 500u) << "one eighth still covers 128 pixels";
    EXPECT_EQ(reduced->height, 375u);
    auto reduced_rgba = decode_image_rgba(jpeg, {}, 128);
    ASSERT_TRUE(reduced_rgba.ok()) << reduced_rgba.error();
    EXPECT_EQ(std::make_tuple(reduced_rgba->width, reduced_rgba->height, reduced_rgba->channels), std::make_tuple(500u, 375u, 4u));
    EXPECT_EQ(reduced_rgba->pixels.size(), size_t { 500 } * 375 * 4);
    EXPECT_EQ(decode_image_rgba(jpeg)->width, 4000u) << "full scale unless asked";
    auto grey = decode_image(jpeg_of(filled(8, 8, 1)));
    ASSERT_TRUE(grey.ok());
    EXPECT_EQ(grey->channels, 1u);
}

// A PNG header that declares a picture far beyond the caps: refused from the header, before the
// pixel memory would be taken.
std::string png_declaring(uint32_t width, uint32_t height)
{
    auto png = encode_png(filled(1, 1, 4));
    EXPECT_TRUE(png.ok());
    std::string bytes = *png;
    // PNG stores numbers with the high byte first: 60000 is 0x0000EA60, so the bytes written are
    // 00, 00, EA, 60.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    put(16, width);  // IHDR data starts at byte 16: width, height
    put(20, height);
    return bytes;
}

TEST(Image, RefusesWhatIsNoImageOrTooLarge)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // 8193 x 1 has few pixels and so tests the side cap alone. 8192 x 4097 is 33,562,624 pixels,
    // just over 32 x 1024 x 1024 = 33,554,432, although neither side is above 8192.
    const Case cases[] = {
        { "empty", "" },
        { "text", "hello, this is not a picture" },
        { "60000 x 60000 PNG header", png_declaring(60000, 60000) },
        { "8193 wide", png_declaring(8193, 1) },
        { "over 32 M pixels", png_declaring(8192, 4097) },
        { "damaged JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'x') },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(decode_image(c.bytes).ok());
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }
}

// One pixel of `image` (any layout) as R, G, B, A.
std::array<int, 4> rgba_of(const Image& image)
{
    const uint8_t* p = image.pixels.data();
    // Grey is repeated into R, G and B, and a layout without alpha counts as opaque.
    switch (image.channels) {
    case 1: return { p[0], p[0], p[0], 255 };
    case 2: return { p[0], p[0], p[0], p[1] };
    case 3: return { p[0], p[1], p[2], 255 };
    default: return { p[0], p[1], p[2], p[3] };
    }
}

TEST(Image, RgbaDecodingGivesFourChannelsInOrder)
{
    Image red = filled(16, 8, 3, 0);
    for (size_t i = 0; i < red.pixels.size(); i += 3)
        red.pixels[i] = 255;
    Image grey_alpha = filled(3, 2, 2, 90);
    // Index 3 is the alpha of the second pixel, which should decode to 90, 90, 90, 40.
    grey_alpha.pixels[3] = 40;
    Image rgba = filled(3, 2, 4, 10);
    rgba.pixels = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24 };
    struct Case {
        const char* name;
        std::string bytes;
        Image source;  // what the bytes hold
        bool exact;    // lossless, so every sample must match
    };
    // The order matters: the checks after the loop pick the first and the last case by index. The
    // last one's source gives only the expected size; its black samples are never compared.
    const Case cases[] = {
        { "RGB JPEG", jpeg_of(red), red, false },
        { "grey JPEG", jpeg_of(filled(8, 8, 1, 77)), filled(8, 8, 1, 77), false },
        { "grey PNG", *encode_png(filled(3, 2, 1, 33)), filled(3, 2, 1, 33), true },
        { "grey and alpha PNG", *encode_png(grey_alpha), grey_alpha, true },
        { "RGB PNG", *encode_png(red), red, true },
        { "RGBA PNG", *encode_png(rgba), rgba, true },
        { "PNG of another writer", test::solid_png(4, 2, { 0, 255, 0, 255 }), filled(4, 2, 3, 0), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = decode_image_rgba(c.bytes);
        ASSERT_TRUE(image.ok()) << image.error();
        EXPECT_EQ(std::make_pair(image->width, image->height), std::make_pair(c.source.width, c.source.height));
        EXPECT_EQ(image->channels, 4u);
        ASSERT_EQ(image->pixels.size(), size_t { c.source.width } * c.source.height * 4);
        if (c.exact) {
            Image one_pixel = c.source;
            // Moves the second pixel to the front, where rgba_of reads. For RGBA that is samples 4
            // to 7, the values 5, 6, 7, 8, compared with output samples 4 to 7.
            one_pixel.pixels.assign(c.source.pixels.begin() + c.source.channels, c.source.pixels.begin() + 2 * c.source.channels);
            auto want = rgba_of(one_pixel);
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(image->pixels[4 + k], want[k]) << "sample " << k << " of the second pixel";
        }
    }
    auto red_back = decode_image_rgba(cases[0].bytes);
    // JPEG loses precision, so red needs only to dominate.
    EXPECT_GT(red_back->pixels[0], 230);
    EXPECT_LT(red_back->pixels[1] + red_back->pixels[2], 40);
    EXPECT_EQ(red_back->pixels[3], 255);
    auto green = decode_image_rgba(cases[6].bytes);
    EXPECT_EQ((std::array<int, 4> { green->pixels[0], green->pixels[1], green->pixels[2], green->pixels[3] }),
        (std::array<int, 4> { 0, 255, 0, 255 }));
}

TEST(Image, RgbaDecodingRefusesDamageAndWhatIsBeyondTheLimits)
{
    std::string png = *encode_png(filled(4, 2, 3));
    std::string wide_png = *encode_png(filled(9000, 1, 3));
    std::string jpeg = jpeg_of(filled(64, 32, 3));
    const ImageLimits screenshot { .max_side = 16384, .max_pixels = 16384ull * 16384 };
    struct Case {
        const char* name;
        std::string bytes;
        ImageLimits limits;
        bool decodes;
    };
    // The limits are inclusive. The 64 x 32 JPEG holds 2048 pixels and passes at exactly 2048 but
    // not at 2047. The last case fits both sides within 16384, yet 16000 x 16000 = 256,000,000
    // pixels exceeds 1 << 26 = 67,108,864.
    const Case cases[] = {
        { "not a picture", "not a png", {}, false },
        { "a cut PNG", png.substr(0, png.size() / 2), {}, false },
        { "a cut JPEG", jpeg.substr(0, 40), {}, false },
        { "damaged JPEG", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'x'), {}, false },
        { "PNG wider than the default caps", wide_png, {}, false },
        { "the same PNG under wider limits", wide_png, screenshot, true },
        { "JPEG side over the limit", jpeg, { .max_side = 63, .max_pixels = 1 << 20 }, false },
        { "JPEG side at the limit", jpeg, { .max_side = 64, .max_pixels = 64 * 32 }, true },
        { "JPEG over the pixel limit", jpeg, { .max_side = 64, .max_pixels = 64 * 32 - 1 }, false },
        { "PNG header declaring a huge picture", png_declaring(16000, 16000), { .max_side = 16384, .max_pixels = 1 << 26 }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(decode_image_rgba(c.bytes, c.limits).ok(), c.decodes);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    }
}

TEST(Image, ScalingKeepsLayoutAndFlatColour)
{
    for (uint32_t channels : { 1u, 4u }) {
        SCOPED_TRACE(channels);
        // Both sizes are 2:1. Blending equal samples must leave 120 unchanged.
        Image scaled = scale_image(filled(512, 256, channels, 120), 192, 96);
        EXPECT_EQ(scaled.width, 192u);
        EXPECT_EQ(scaled.height, 96u);
        EXPECT_EQ(scaled.channels, channels);
        ASSERT_EQ(scaled.pixels.size(), 192u * 96u * channels);
        // Sample 100 lies in the first row in both layouts: pixel 100 for grey, pixel 25 for RGBA.
        EXPECT_EQ(scaled.pixels[100], 120);
    }
}

}  // namespace
}  // namespace trv
