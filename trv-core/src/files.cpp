/*
 * Reads files whole or within a limit and replaces them through a temporary file beside the
 * target. In replace_file the bytes are written and synced under a name carrying the process id,
 * then renamed over the target, so a reader finds the old content or the new, not a half-written
 * mix. write_private adds a private parent folder and mode 0600, and remove_stale_temp_files
 * clears what other process ids left behind. Interrupted reads and writes are retried.
 */
#include "trv/files.hpp"

#include "trv/fd.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

Result<void> errno_error(int error_number) { return make_error(system_error_text(error_number)); }

// Creates the side file anew, never through a link planted in its place. Writes of one path are
// serialised within a process, so a file already there is a leftover of an earlier process with the
// same id (or planted): it is removed (a link, not its target) and creation tried once more.
int open_new_file(const std::filesystem::path& path)
{
    constexpr int k_flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::open(path.c_str(), k_flags, 0666);
    if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0)
        fd = ::open(path.c_str(), k_flags, 0666);
    return fd;
}

}  // namespace

std::filesystem::path private_temp_path(const std::filesystem::path& path)
{
    std::string name = path.filename().string();
    std::string suffix = "tmp." + std::to_string(getpid());
    // For process 42, "config.toml" gives "config.tmp.42" and "README" gives "README.tmp.42". A
    // leading dot does not count as an extension, so ".env" gives ".env.tmp.42". The folder stays
    // the same because rename cannot cross file systems.
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        name += "." + suffix;
    else
        name = name.substr(0, dot + 1) + suffix;
    return path.parent_path() / name;
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode)
{
    auto temp = private_temp_path(path);
    Fd fd(open_new_file(temp));
    if (fd.get() < 0)
        return errno_error(errno);
    // Takes the error as an argument because closing and unlinking may overwrite errno.
    auto failed = [&](int error) {
        fd.reset();
        ::unlink(temp.c_str());
        return errno_error(error);
    };
    // The mode given to open is narrowed by the umask; fchmod sets the requested one before any
    // byte is written.
    while (::fchmod(fd.get(), mode) != 0 && errno == EINTR) {
    }
    if (int error = write_all(fd.get(), bytes); error != 0)
        return failed(error);
    // Synced before the rename, or a crash could leave the final name pointing at incomplete data.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR)
            return failed(errno);
    }
    fd.reset();
    if (::rename(temp.c_str(), path.c_str()) != 0)
        return failed(errno);
    return {};
}

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write that makes no progress becomes EIO, which keeps the loop from spinning and zero
        // reserved for success.
        if (n <= 0)
            return n == 0 ? EIO : errno;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

Result<void> write_private(const std::filesystem::path& path, std::string_view bytes)
{
    auto parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec)
            return errno_error(ec.value());
        ::chmod(parent.c_str(), 0700);
    }
    return replace_file(path, bytes, 0600);
}

void remove_stale_temp_files(const std::filesystem::path& path)
{
    std::string own = private_temp_path(path).filename().string();
    std::string prefix = own.substr(0, own.rfind('.') + 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
        std::string name = entry.path().filename().string();
        // The start is clamped because substr throws when it lies beyond the end of a short name.
        std::string_view pid = std::string_view(name).substr(std::min(prefix.size(), name.size()));
        // For "config.toml" in process 42, "config.tmp.17" is removed, while "config.tmp.42" and
        // "config.tmp.x" stay.
        if (!name.starts_with(prefix) || name == own || pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        struct stat info {};
        // lstat looks at a link itself, so a link to a folder is unlinked and its target left
        // alone.
        if (::lstat(entry.path().c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
            ::unlink(entry.path().c_str());
    }
}

std::optional<std::string> read_file(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::stringstream contents;
    contents << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    return contents.str();
}

Result<Fd> open_regular_file(const std::filesystem::path& path)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the type is then checked
    // on the descriptor, so the path cannot change in between.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return make_error(system_error_text(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return make_error(system_error_text(errno));
    if (!S_ISREG(info.st_mode))
        return make_error("не обычный файл");
    return fd;
}

Result<std::string> read_regular_file(const std::filesystem::path& path, size_t limit)
{
    Fd fd = TRY(open_regular_file(path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return make_error(system_error_text(errno));
    std::string bytes;
    // The extra byte lets a 100-byte file reach its end of file in a 101-byte buffer without
    // growing it. Content past the limit is cut off without an error.
    bytes.resize(std::min<uint64_t>(limit, static_cast<uint64_t>(info.st_size) + 1));
    size_t filled = 0;
    while (filled < limit) {
        // Reached when the file holds more than its reported size, for instance because it grew
        // meanwhile.
        if (filled == bytes.size())
            bytes.resize(std::min(limit, bytes.size() * 2 + 4096));
        size_t n = TRY(read_some(fd.get(), bytes.data() + filled, bytes.size() - filled));
        if (n == 0)
            break;
        filled += n;
    }
    bytes.resize(filled);
    return bytes;
}

Result<size_t> read_some(int fd, char* buffer, size_t size)
{
    while (true) {
        ssize_t n = ::read(fd, buffer, size);
        if (n >= 0)
            return static_cast<size_t>(n);
        if (errno != EINTR)
            return make_error(system_error_text(errno));
    }
}

void ensure_private_dir(const std::filesystem::path& folder)
{
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (!ec)
        ::chmod(folder.c_str(), 0700);
}

std::filesystem::path broken_file_path(const std::filesystem::path& path)
{
    // At time 1700, "config.toml" becomes "config.broken.1700.toml", keeping its extension.
    std::string name = path.stem().string() + ".broken." + std::to_string(now_ms()) + path.extension().string();
    return path.parent_path() / name;
}

}  // namespace trv
