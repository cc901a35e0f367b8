// Private, crash-safe file writes and whole-file reads.
// write_private's side file depends only on the path and the process id: callers serialise writes of one path.
#pragma once

#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace trv {

// Writes all of `bytes` to `fd`, calling again after an interrupted or short write: 0 when everything was
// written, else the failed write's errno (EIO for a write that took nothing).
int write_all(int fd, std::string_view bytes);

// Replaces `path` atomically with `bytes`, mode 0600, its folder mode 0700 (created when missing). The side
// file is always created anew, so a link planted under its name is replaced, never written through.
// The error is the system's text of the step that failed.
Result<void> write_private(const std::filesystem::path& path, std::string_view bytes);

// Replaces `path` atomically with `bytes` and the given mode, through a side file created anew beside it
// (synced before the rename). The folder must exist; a failed write leaves the old file as it was.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The side file write_private writes first: the extension replaced by "tmp.<pid>".
std::filesystem::path private_temp_path(const std::filesystem::path& path);

// Removes the side files that write_private of `path` left behind in other processes (a crash between
// writing and renaming leaves one per process id). Only for the holder of the folder's instance lock.
void remove_stale_temp_files(const std::filesystem::path& path);

// The whole file as bytes, or nothing when it cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

// At most `limit` bytes of a regular file. The file is opened without blocking and checked before the
// first read, so a FIFO, a device or a socket never stalls or floods the caller; callers that refuse a
// longer file ask for one byte more than they accept. Errors: the system's text, or "не обычный файл".
Result<std::string> read_regular_file(const std::filesystem::path& path, size_t limit);
// Opens a regular file for reading the same way (links followed, nothing else that is not a regular file).
Result<Fd> open_regular_file(const std::filesystem::path& path);

// One read(2) of at most `size` bytes into `buffer`, started again when a signal interrupts it: the count
// read, 0 at end of file, or the system's text of the error.
Result<size_t> read_some(int fd, char* buffer, size_t size);

// Where an unusable file is kept aside: "daemon.toml" -> "daemon.broken.<ms>.toml" in the same folder.
std::filesystem::path broken_file_path(const std::filesystem::path& path);
// Creates a folder with its missing parents, then sets its mode to 0700; failures are ignored.
void ensure_private_dir(const std::filesystem::path& folder);

}  // namespace trv
