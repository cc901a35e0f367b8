/*
 * Assembles a ZIP archive in memory in a single pass. Each entry's local header and data go
 * straight to the output while its central directory record collects in a second string, which is
 * appended at the end with the closing record. Header values come from the spec where it sets
 * them, so an archive can contradict its own content.
 */
#include "zip_writer.hpp"

#include <stdexcept>
#include <zlib.h>

namespace trv::test {

namespace {

// Writes the low `bytes` bytes, least significant first, and drops the rest: 0x04034b50 in four
// bytes becomes 50 4b 03 04.
void put(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string deflate_raw(const std::string& data)
{
    // Negative window bits give a bare Deflate stream without zlib's header and checksum, which is
    // the form ZIP holds.
    z_stream stream {};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Room for the worst case lets a single Z_FINISH call complete the stream.
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Checked after deflateEnd, so zlib's memory is released before the throw.
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

}  // namespace

std::string make_zip(const std::vector<ZipSpec>& entries)
{
    std::string out;
    std::string central;
    for (const auto& entry : entries) {
        std::string packed = entry.method == 8 ? deflate_raw(entry.data) : entry.data;
        uint32_t crc = entry.crc.value_or(static_cast<uint32_t>(
            ::crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        uint64_t size = entry.declared_size.value_or(entry.data.size());
        // Taken before the local header is written, because the central record must point at its
        // first byte.
        uint64_t offset = out.size();
        // Both headers share this run of 26 bytes; with its signature the local header comes to
        // 30.
        auto common = [&](std::string& header) {
            put(header, 20, 2);  // version needed
            put(header, entry.flags, 2);
            put(header, entry.method, 2);
            put(header, 0, 4);  // time and date
            put(header, crc, 4);
            // The packed size stays true even when the declared size is not, so the next entry can
            // still be located.
            put(header, packed.size(), 4);
            put(header, size, 4);
            put(header, entry.name.size(), 2);
            put(header, 0, 2);  // extra field
        };
        put(out, 0x04034b50, 4);
        common(out);
        out += entry.name;
        out += packed;

        put(central, 0x02014b50, 4);
        put(central, (3 << 8) | 20, 2);  // made by Unix
        common(central);
        put(central, 0, 2);  // comment
        put(central, 0, 2);  // disk
        put(central, 0, 2);  // internal attributes
        // The Unix mode fills the upper half of the attributes: 0100644 becomes 0x81A40000.
        put(central, static_cast<uint64_t>(entry.unix_mode) << 16, 4);
        put(central, offset, 4);
        central += entry.name;
    }
    uint64_t central_offset = out.size();
    out += central;
    put(out, 0x06054b50, 4);
    put(out, 0, 4);  // disks
    // The entry count appears twice, for this disk and for the whole archive.
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, central.size(), 4);
    put(out, central_offset, 4);
    put(out, 0, 2);
    return out;
}

std::vector<ZipSpec> numbered_files(size_t count, const std::string& data)
{
    std::vector<ZipSpec> entries;
    for (size_t i = 0; i < count; ++i)
        entries.push_back({ .name = "f" + std::to_string(i) + ".txt", .data = data });
    return entries;
}

}  // namespace trv::test
