#include "trv/image.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace trv {
namespace {

Image filled(uint32_t width, uint32_t height, uint32_t channels, uint8_t value = 200)
{
    return Image { width, height, channels, std::vector<uint8_t>(size_t { width } * height * channels, value) };
}

std::string jpeg_of(const Image& image)
{
    tjhandle handle = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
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
    EXPECT_EQ(reduced->width, 500u) << "one eighth still covers 128 pixels";
    EXPECT_EQ(reduced->height, 375u);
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

TEST(Image, ScalingKeepsLayoutAndFlatColour)
{
    for (uint32_t channels : { 1u, 4u }) {
        SCOPED_TRACE(channels);
        Image scaled = scale_image(filled(512, 256, channels, 120), 192, 96);
        EXPECT_EQ(scaled.width, 192u);
        EXPECT_EQ(scaled.height, 96u);
        EXPECT_EQ(scaled.channels, channels);
        ASSERT_EQ(scaled.pixels.size(), 192u * 96u * channels);
        EXPECT_EQ(scaled.pixels[100], 120);
    }
}

}  // namespace
}  // namespace trv
