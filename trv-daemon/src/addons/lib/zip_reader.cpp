/*
 * Opens a ZIP archive from memory and unpacks its entries through libzip in small chunks, and
 * works out which relative path an entry name stands for. Opening also walks the central directory
 * by hand, because libzip does not show NUL bytes in names; the resulting flags are matched to
 * libzip's entries by index. Reading an entry first passes check, then streams to the caller's
 * sink, so an entry is never held whole here. zip_safe_path works on the name alone and needs no
 * archive.
 */
#include "addons/lib/zip_reader.hpp"

#include <array>
#include <vector>
#include <zip.h>

namespace trv {

namespace {

constexpr size_t k_chunk = 8 * 1024;
constexpr uint32_t k_end_record = 0x06054b50;
constexpr uint32_t k_zip64_locator = 0x07064b50;
constexpr uint32_t k_zip64_end_record = 0x06064b50;
constexpr uint32_t k_central_header = 0x02014b50;

// Goes from the last byte to the first, so the bytes 50 4B 05 06 give 0x06054b50. There is no
// bounds check: the caller must have made sure that at + width lies within the bytes.
uint64_t little_endian(std::string_view bytes, size_t at, size_t width)
{
    uint64_t value = 0;
    for (size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The end record takes 22 bytes plus a comment of up to 65535, so only that tail is searched, from
// the back. For 100 bytes the positions run from 78 down to 0; the match nearest the end wins.
std::optional<size_t> find_end_record(std::string_view bytes)
{
    if (bytes.size() < 22)
        return std::nullopt;
    size_t lowest = bytes.size() > 22 + 65535 ? bytes.size() - 22 - 65535 : 0;
    for (size_t at = bytes.size() - 22 + 1; at-- > lowest;) {
        if (little_endian(bytes, at, 4) == k_end_record)
            return at;
    }
    return std::nullopt;
}

// Which stored names hold a NUL byte, in central-directory order (libzip's index order). libzip turns a
// NUL into a space, so the raw names are read here; nothing when the directory cannot be walked.
std::optional<std::vector<bool>> names_with_nul(std::string_view bytes)
{
    auto end = find_end_record(bytes);
    if (!end)
        return std::nullopt;
    uint64_t count = little_endian(bytes, *end + 10, 2);
    uint64_t offset = little_endian(bytes, *end + 16, 4);
    // A field filled with ones means the real value is in the ZIP64 record. Its locator takes the
    // 20 bytes just before the end record and holds the record's position at offset 8.
    if ((count == 0xFFFF || offset == 0xFFFFFFFF) && *end >= 20 && little_endian(bytes, *end - 20, 4) == k_zip64_locator) {
        uint64_t record = little_endian(bytes, *end - 20 + 8, 8);
        // The position comes from the file, so it is compared with the size first; otherwise the
        // subtraction could wrap around and let a position past the end through.
        if (record > bytes.size() || bytes.size() - record < 56 || little_endian(bytes, record, 4) != k_zip64_end_record)
            return std::nullopt;
        count = little_endian(bytes, record + 32, 8);
        offset = little_endian(bytes, record + 48, 8);
    }
    std::vector<bool> flags;
    // The count also comes from the file, so it is not used to reserve memory; a count that is too
    // high ends at the first header that does not fit.
    for (uint64_t i = 0; i < count; ++i) {
        if (offset > bytes.size() || bytes.size() - offset < 46 || little_endian(bytes, offset, 4) != k_central_header)
            return std::nullopt;
        uint64_t name_length = little_endian(bytes, offset + 28, 2);
        // The extra field and the comment follow the name, and both must be skipped to reach the
        // next 46-byte header.
        uint64_t rest = little_endian(bytes, offset + 30, 2) + little_endian(bytes, offset + 32, 2);
        if (bytes.size() - offset - 46 < name_length + rest)
            return std::nullopt;
        flags.push_back(bytes.substr(offset + 46, name_length).find('\0') != std::string_view::npos);
        offset += 46 + name_length + rest;
    }
    return flags;
}

// Closes the opened entry on every way out of a read. It cannot be copied, so the handle is closed
// once; it may hold null, which read tests right after wrapping.
class ZipFile {
public:
    explicit ZipFile(zip_file_t* file) : m_file(file) {}
    ~ZipFile()
    {
        if (m_file)
            zip_fclose(m_file);
    }
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;
    zip_file_t* get() const { return m_file; }

private:
    zip_file_t* m_file;
};

std::string archive_error_text(zip_error_t* error)
{
    int code = zip_error_code_zip(error);
    std::string detail = zip_error_strerror(error);
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS || code == ZIP_ER_MULTIDISK)
        return "invalid Zip archive: " + detail;
    return "i/o error: " + detail;
}

// The texts of a failed read, in the words the rest of the installer uses.
std::string read_error_text(zip_error_t* error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC: return "Invalid checksum";
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return "corrupt deflate stream";
    case ZIP_ER_EOF: return "incomplete deflate stream";
    case ZIP_ER_INCONS: return "invalid Zip archive: Invalid local file header";
    default: return "i/o error: " + std::string(zip_error_strerror(error));
    }
}

}  // namespace

// Discarding frees the archive without writing anything back, unlike zip_close.
void ZipArchive::Close::operator()(zip* archive) const { zip_discard(archive); }

Result<ZipArchive> ZipArchive::open(std::string_view bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It borrows the caller's bytes, which is why they
    // must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        std::string text = archive_error_text(&error);
        zip_error_fini(&error);
        return make_error(text);
    }
    // Consistency checks are left off: they refuse the empty archive; every entry is checked as it is read.
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it and it must not be freed here.
        zip_source_free(source);
        std::string text = archive_error_text(&error);
        zip_error_fini(&error);
        return make_error(text);
    }
    zip_error_fini(&error);
    // A directory that could not be walked becomes an empty list, which entry() recognises by its
    // length.
    return ZipArchive(std::unique_ptr<zip, Close>(archive), names_with_nul(bytes).value_or(std::vector<bool> {}));
}

size_t ZipArchive::entry_count() const
{
    zip_int64_t count = zip_get_num_entries(m_archive.get(), 0);
    // libzip reports failure as -1, which would turn into a huge count if converted directly.
    return count < 0 ? 0 : static_cast<size_t>(count);
}

Result<ZipEntry> ZipArchive::entry(size_t index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), index, ZIP_FL_ENC_GUESS, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
        return make_error(archive_error_text(zip_get_error(m_archive.get())));
    ZipEntry entry { .name = stat.name, .declared_size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0 };
    entry.is_folder = !entry.name.empty() && (entry.name.back() == '/' || entry.name.back() == '\\');
    // The flags count only when both walks found the same number of entries; otherwise an index
    // could point at another entry's flag, so the answer is false.
    entry.name_has_nul = m_name_has_nul.size() == entry_count() && m_name_has_nul[index];
    return entry;
}

Result<void> ZipArchive::check(size_t index) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0)
        return make_error(archive_error_text(zip_get_error(m_archive.get())));
    if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
        return make_error("unsupported Zip archive: Password required to decrypt file");
    if (stat.comp_method != ZIP_CM_STORE && stat.comp_method != ZIP_CM_DEFLATE)
        return make_error("compression method not supported: " + std::to_string(stat.comp_method));
    return {};
}

// The sink gets each chunk as a view of a buffer that is reused, so it must copy what it keeps. An
// empty entry succeeds without a call. A wrong checksum shows only at the end of the data, so on
// an error the caller has to discard what the sink already took.
Result<void> ZipArchive::read(size_t index, const std::function<Result<void>(std::string_view)>& sink) const
{
    TRY_VOID(check(index));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_archive.get(), index, 0, &stat) != 0)
        return make_error(archive_error_text(zip_get_error(m_archive.get())));
    ZipFile file(zip_fopen_index(m_archive.get(), index, 0));
    if (!file.get())
        return make_error(read_error_text(zip_get_error(m_archive.get())));
    std::array<char, k_chunk> buffer;
    uint64_t total = 0;
    while (true) {
        zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0)
            return make_error(read_error_text(zip_file_get_error(file.get())));
        if (n == 0)
            return {};
        // With 10000 bytes declared, chunks of 8192 and 1808 pass; one further byte makes 10001
        // and fails before the sink sees it.
        total += static_cast<uint64_t>(n);
        // libzip reads on past the declared size; a bomb stops here, before its bytes go further.
        if (total > stat.size)
            return make_error("File is larger than its declared uncompressed size");
        TRY_VOID(sink(std::string_view(buffer.data(), static_cast<size_t>(n))));
    }
}

// Resolves the name part by part without touching the disk: "./a//b/../c" gives "a/c", while
// "a/../../b" gives nothing because the second ".." finds no part to remove.
std::optional<std::string> zip_safe_path(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // One past the end stops the loop; the <= in its condition still lets the empty part after
        // a trailing "/" through, which is then skipped.
        start = slash == std::string_view::npos ? name.size() + 1 : slash + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path;
    for (auto part : parts) {
        // Tested on the parts that remain, so a backslash in a part removed by ".." does not
        // refuse the name.
        if (part.find('\\') != std::string_view::npos)
            return std::nullopt;
        path += (path.empty() ? "" : "/") + std::string(part);
    }
    // Names such as "/" or "a/.." lead to the root folder itself and give no path.
    if (path.empty())
        return std::nullopt;
    return path;
}

}  // namespace trv
