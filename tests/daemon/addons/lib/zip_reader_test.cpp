/*
 * Covers unpacking add-on archives from memory: zip_safe_path decides where an entry may land, and
 * ZipArchive lists entries and streams their contents in chunks. Archives come from make_zip,
 * whose ZipSpec fields can be set to disagree with the data. Opening and reading fail separately:
 * an archive with a bad entry still opens, and the fault shows when that entry is read.
 */
#include "addons/lib/zip_reader.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using test::make_zip;
using test::ZipSpec;

TEST(ZipSafePath, KeepsEveryEntryInsideTheFolder)
{
    // A path of nullopt means the entry is refused.
    struct Case {
        std::string_view name;
        std::string_view entry;
        std::optional<std::string> path;
    };
    // Parts are handled left to right, ".." removing the one before it: "a/../b.txt" leaves
    // "b.txt", while "../x" has nothing to remove and is refused. The backslash check applies to
    // the parts that remain, so "a\b/../c" gives "c". The NUL case passes its length, since a
    // plain literal would end at the NUL.
    const Case cases[] = {
        { "plain", "a/b.txt", "a/b.txt" },
        { "dot parts dropped", "./a/./b", "a/b" },
        { "absolute made relative", "/etc/x", "etc/x" },
        { "climb inside the name", "a/../b.txt", "b.txt" },
        { "climb out", "../x", std::nullopt },
        { "climb out after a part", "a/../../x", std::nullopt },
        { "backslash part", "a\\b.txt", std::nullopt },
        { "backslash part removed by a climb", "a\\b/../c", "c" },
        { "NUL in the name", std::string_view("a\0b", 3), std::nullopt },
        { "nothing left", "./", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zip_safe_path(c.entry), c.path);
    }
}

// Gathers the chunks that read hands to the callback; returning an empty Result lets reading go
// on. After a failure the returned text holds whatever arrived before it. On success error is set
// to an empty string.
std::string read_all(const ZipArchive& archive, size_t index, std::string* error = nullptr)
{
    std::string out;
    auto read = archive.read(index, [&](std::string_view chunk) -> Result<void> {
        out.append(chunk);
        return {};
    });
    if (error)
        *error = read.ok() ? "" : read.error();
    return out;
}

TEST(ZipArchive, ReadsStoredAndDeflateEntriesWithTheirNames)
{
    std::string big(100000, 'z');
    // Byte 0x82 is é in code page 437 and comes back as UTF-8. The last name passes its length, 8,
    // to keep the NUL and what follows.
    auto bytes = make_zip({
        { .name = "dir/", .data = "", .method = 0 },
        { .name = "dir/big.txt", .data = big },
        { .name = "stored.txt", .data = "hello", .method = 0 },
        { .name = "caf\x82.txt", .data = "cp437" },  // code page 437: é
        { .name = std::string("nul\0name", 8), .data = "n" },
    });
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive.ok()) << archive.error();
    ASSERT_EQ(archive->entry_count(), 5u);
    EXPECT_TRUE(archive->entry(0)->is_folder);
    EXPECT_EQ(archive->entry(1)->declared_size, 100000u);
    EXPECT_EQ(read_all(*archive, 1), big);
    EXPECT_EQ(read_all(*archive, 2), "hello");
    EXPECT_EQ(archive->entry(3)->name, "café.txt");
    EXPECT_FALSE(archive->entry(3)->name_has_nul);
    // A NUL in a name does not stop the archive from opening; the entry is only flagged.
    EXPECT_TRUE(archive->entry(4)->name_has_nul);
}

TEST(ZipArchive, RefusesEntriesThatLieOrCannotBeRead)
{
    struct Case {
        std::string_view name;
        ZipSpec entry;
        std::string_view error;
    };
    // Each entry has one fault. The first inflates to 100000 bytes but declares 10, so the limit
    // has to be enforced while the data is being produced.
    const Case cases[] = {
        { "yields more than declared", { .name = "bomb", .data = std::string(100000, '\0'), .declared_size = 10 },
            "File is larger than its declared uncompressed size" },
        { "wrong CRC-32", { .name = "crc", .data = "some text", .crc = 1234 }, "Invalid checksum" },
        { "encrypted", { .name = "secret", .data = "xxxxxxxxxxxxxxxx", .method = 0, .flags = 1 },
            "unsupported Zip archive: Password required to decrypt file" },
        { "bzip2", { .name = "b", .data = "BZh91AY&SY", .method = 12 }, "compression method not supported: 12" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto bytes = make_zip({ c.entry });
        auto archive = ZipArchive::open(bytes);
        // Opening must succeed here, or the read below would not be what reports the fault.
        ASSERT_TRUE(archive.ok()) << archive.error();
        std::string error;
        read_all(*archive, 0, &error);
        EXPECT_EQ(error, c.error);
    }
}

TEST(ZipArchive, OpensTheEmptyArchiveAndRefusesNonsense)
{
    auto empty = make_zip({});
    auto archive = ZipArchive::open(empty);
    ASSERT_TRUE(archive.ok()) << archive.error();
    EXPECT_EQ(archive->entry_count(), 0u);

    // Starts with the signature of a local file header, which is not enough to open an archive.
    // Only the message's prefix is fixed.
    auto broken = ZipArchive::open("PK\x03\x04 this is not an archive at all");
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with("invalid Zip archive: ")) << broken.error();
}

}  // namespace
}  // namespace trv
