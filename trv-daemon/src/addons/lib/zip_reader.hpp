// A ZIP archive held in memory, read entry by entry through libzip (one owner of the zip_t). Only stored
// and Deflate entries are read; an encrypted entry, another method, a wrong CRC-32 or an entry that
// yields more than it declares is an error with its own text. Not shared between threads.
#pragma once

#include "trv/result.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct zip;

namespace trv {

struct ZipEntry {
    std::string name;        // UTF-8; a name that is not UTF-8 is read as code page 437
    bool name_has_nul = false;  // the stored name holds a NUL byte (libzip shows it as a space)
    uint64_t declared_size = 0;  // unpacked bytes, as the central directory says
    bool is_folder = false;      // the name ends with "/" or "\"
};

class ZipArchive {
public:
    // Opens the bytes, which must outlive the archive. Errors: "invalid Zip archive: …", "i/o error: …".
    static Result<ZipArchive> open(std::string_view bytes);

    size_t entry_count() const;
    Result<ZipEntry> entry(size_t index) const;
    // Whether the entry can be read at all: not encrypted, stored or Deflate.
    Result<void> check(size_t index) const;
    // The entry's unpacked bytes in chunks of at most 8 KiB; a failing sink stops the read with its error.
    Result<void> read(size_t index, const std::function<Result<void>(std::string_view chunk)>& sink) const;

private:
    struct Close {
        void operator()(zip* archive) const;
    };
    ZipArchive(std::unique_ptr<zip, Close> archive, std::vector<bool> name_has_nul)
        : m_archive(std::move(archive)), m_name_has_nul(std::move(name_has_nul))
    {
    }

    std::unique_ptr<zip, Close> m_archive;
    std::vector<bool> m_name_has_nul;  // by index; empty when the central directory could not be walked
};

// The relative path an entry may be unpacked to: parts split at "/", "." parts and a leading "/"
// dropped, ".." removing the part before it. Nothing for a name with a NUL, a ".." that would climb
// out, or a part holding "\".
std::optional<std::string> zip_safe_path(std::string_view name);

}  // namespace trv
