/*
 * Feeds a byte stream to MjpegSplitter in pieces and checks which whole JPEG pictures come out
 * through the callback. Bytes of an unfinished picture stay in the splitter between calls, and
 * pending() tells how many, so reads may cut the stream anywhere. A picture that grows past the
 * limit is thrown away, and splitting then goes on.
 */
#include "monitor/mjpeg_splitter.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

const std::string k_soi = "\xFF\xD8";
const std::string k_eoi = "\xFF\xD9";

TEST(MjpegSplitter, CutsWholePicturesOutOfTheStream)
{
    const std::string a = k_soi + "first" + k_eoi;
    const std::string b = k_soi + "second\xFF" + k_eoi;
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<std::string> frames;
        size_t pending;
    };
    // In the second case 3 bytes of b remain: its two marker bytes and one letter. The literal
    // after \xD8 is split in two because d and a are hex digits and would join the escape.
    const Case cases[] = {
        { "two in one read", { a + b }, { a, b }, 0 },
        { "split mid-frame", { a.substr(0, 4), a.substr(4) + b.substr(0, 3) }, { a }, 3 },
        { "garbage before the start", { "garbage\xFF\x00junk" + a }, { a }, 0 },
        { "start marker split across reads", { "xx\xFF", "\xD8" "data" + k_eoi }, { k_soi + "data" + k_eoi }, 0 },
        { "an end marker before any start", { k_eoi + "x" + a }, { a }, 0 },
        { "no start at all", { "noise without markers" }, {}, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MjpegSplitter splitter;
        std::vector<std::string> frames;
        for (const auto& read : c.reads)
            splitter.feed(read, [&](std::string_view jpeg) { frames.emplace_back(jpeg); });
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(splitter.pending(), c.pending);
    }
}

TEST(MjpegSplitter, DropsAPictureThatNeverEnds)
{
    MjpegSplitter splitter;
    int frames = 0;
    auto count = [&](std::string_view) { ++frames; };
    splitter.feed(k_soi, count);
    std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 8; ++i)
        splitter.feed(chunk, count);
    // The start marker plus eight chunks of 1 MiB make 8 MiB + 2 bytes, just over the limit.
    EXPECT_EQ(splitter.pending(), 0u) << "more than 8 MiB without an end is dropped";
    splitter.feed(k_soi + "ok" + k_eoi, count);
    EXPECT_EQ(frames, 1);
}

}  // namespace
}  // namespace trv
