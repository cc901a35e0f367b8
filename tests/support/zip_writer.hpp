// Builds ZIP archives byte by byte for tests, including ones no honest tool writes: any name bytes,
// method, flags, declared size, CRC or Unix mode. Deflate goes through zlib.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trv::test {

struct ZipSpec {
    std::string name;  // raw bytes, NUL and CP437 allowed
    std::string data;  // the unpacked content
    uint16_t method = 8;  // 0 stored, 8 Deflate; other values store the data unchanged under that method
    uint16_t flags = 0;   // general purpose bits (bit 0: encrypted, bit 11: UTF-8 name)
    std::optional<uint64_t> declared_size;  // instead of data.size()
    std::optional<uint32_t> crc;            // instead of the real CRC-32
    uint32_t unix_mode = 0100644;           // st_mode kept in the external attributes (0120777: a link)
};

std::string make_zip(const std::vector<ZipSpec>& entries);

// The same file data under `count` distinct names "f<i>.txt".
std::vector<ZipSpec> numbered_files(size_t count, const std::string& data = "x");

}  // namespace trv::test
