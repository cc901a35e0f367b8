// Pictures for the frame tests: a one-colour PNG to hand to a fake screenshot tool, and a JPEG looked at
// after decoding. Plain functions; any test thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace trv::test {

std::string solid_png(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba);

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // empty when the bytes are no JPEG
    // The colour at (x, y) as {r, g, b}.
    std::array<int, 3> at(int x, int y) const;
};

DecodedJpeg decode_jpeg(const std::string& jpeg);

}  // namespace trv::test
