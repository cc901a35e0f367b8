// The file work of the addon installers: private temporary folders and files in the system temporary
// folder (always created anew, never a path found there), file and folder copies that never create a
// link, a device or a FIFO, and replacing an addon's folder. Errors are the system's texts. Any thread.
#pragma once

#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <filesystem>
#include <string_view>

namespace trv {

// $TMPDIR, else "/tmp".
std::filesystem::path system_temp_dir();

// A folder "trv-addon-<12 hex>" + suffix in the temporary folder, mode 0700, removed with its content
// when dropped.
class TempFolder {
public:
    static Result<TempFolder> create(std::string_view suffix);
    TempFolder(TempFolder&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    TempFolder& operator=(TempFolder&&) = delete;
    TempFolder(const TempFolder&) = delete;
    ~TempFolder();
    const std::filesystem::path& path() const { return m_path; }

private:
    explicit TempFolder(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
};

// A file "trv-addon-<12 hex>" + suffix in the temporary folder holding `bytes`, mode 0600, removed when dropped.
class TempFile {
public:
    static Result<TempFile> create(std::string_view suffix, std::string_view bytes);
    TempFile(TempFile&& other) noexcept : m_path(std::move(other.m_path)) { other.m_path.clear(); }
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile();
    const std::filesystem::path& path() const { return m_path; }

private:
    explicit TempFile(std::filesystem::path path) : m_path(std::move(path)) {}
    std::filesystem::path m_path;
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

// Removes what is at `target` (a link itself, never what it points to), then creates the folder.
Result<void> replace_folder(const std::filesystem::path& target);

// Whether one path lies inside the other (or they are the same), links resolved.
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether the path, following links, is a regular file.
bool is_regular(const std::filesystem::path& path);

}  // namespace trv
