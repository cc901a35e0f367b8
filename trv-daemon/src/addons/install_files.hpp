// The file work of the addon installers: new files that never write through a link, file copies that never
// create a link, a device or a FIFO, and read-only mappings of downloads. Errors are the system's texts.
// Any thread.
#pragma once

#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <filesystem>
#include <string_view>

namespace trv {

// A regular file mapped read-only (links followed); its bytes stay valid while the mapping lives. The
// pages come from the file, so a large archive costs the process no memory of its own.
class MappedFile {
public:
    static Result<MappedFile> open(const std::filesystem::path& path);
    MappedFile(MappedFile&& other) noexcept : m_data(other.m_data), m_size(other.m_size) { other.m_data = nullptr; }
    MappedFile& operator=(MappedFile&&) = delete;
    MappedFile(const MappedFile&) = delete;
    ~MappedFile();
    std::string_view bytes() const { return { static_cast<const char*>(m_data), m_size }; }

private:
    MappedFile(void* data, size_t size) : m_data(data), m_size(size) {}
    void* m_data = nullptr;  // null for an empty file
    size_t m_size = 0;
};

// Creates or truncates `path` (never through a link at that name) with mode 0666 before the umask.
Result<Fd> create_file(const std::filesystem::path& path);
Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes);
// Writes all the bytes, retrying short writes.
Result<void> write_to_fd(int fd, std::string_view bytes);

// Replaces `target` with `bytes` through a side file of our own beside it (never one found there) and a
// rename, so readers see the old or the new file whole. Mode 0666 before the umask.
Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Copies a regular file (the source may be reached through links) to `target`, taking the source's
// permission bits. A source of any other kind is refused.
Result<void> copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target);

// Whether the path, following links, is a regular file.
bool is_regular(const std::filesystem::path& path);

}  // namespace trv
