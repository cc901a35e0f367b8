/*
 * Writes, copies and maps files for the installers, turning failed system calls into Result errors
 * that carry the system's text. Writers open their target with O_NOFOLLOW, so a link at the last
 * name makes the open fail instead of being written through. The functions that write a whole file
 * also check its close, and both the one-buffer writers and the chunked copy send their bytes
 * through write_to_fd.
 */
#include "addons/install_files.hpp"

#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

Result<void> write_to_fd(int fd, std::string_view bytes)
{
    if (int error = write_all(fd, bytes); error != 0)
        return make_error(system_error_text(error));
    return {};
}

namespace {

Result<void> write_and_close(Fd fd, std::string_view bytes)
{
    TRY_VOID(write_to_fd(fd.get(), bytes));
    // Some file systems report a delayed write error only at close, so a failed close counts as a
    // failed write.
    if (!fd.close())
        return make_error(system_error_text(errno));
    return {};
}

}  // namespace

Result<MappedFile> MappedFile::open(const std::filesystem::path& path)
{
    Fd fd = TRY(open_regular_file(path));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        return make_error(system_error_text(errno));
    auto size = static_cast<size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file gets no mapping: bytes() is then an empty
    // view and the destructor has nothing to unmap.
    if (size == 0)
        return MappedFile(nullptr, 0);
    // The mapping outlives the descriptor, so the object keeps only the address and the size.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED)
        return make_error(system_error_text(errno));
    return MappedFile(data, size);
}

MappedFile::~MappedFile()
{
    // Also null after a move, so the pages are unmapped once, by the object that took them over.
    if (m_data)
        ::munmap(m_data, m_size);
}

Result<Fd> create_file(const std::filesystem::path& path)
{
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return make_error(system_error_text(errno));
    return fd;
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes)
{
    return write_and_close(TRY(create_file(path)), bytes);
}

Result<void> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes)
{
    // For "a/theme.css" this is "a/.theme.css.", random hex digits and ".tmp". It must be in the
    // target's own folder, since rename cannot cross file systems.
    auto side = target.parent_path() / ("." + target.filename().string() + "." + random_hex(6) + ".tmp");
    Fd fd(::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return make_error(system_error_text(errno));
    auto written = write_and_close(std::move(fd), bytes);
    if (written.ok() && ::rename(side.c_str(), target.c_str()) != 0)
        written = make_error(system_error_text(errno));
    // A failed write never reaches the rename, so the target still has its old bytes and only the
    // side file has to go.
    if (!written.ok())
        ::unlink(side.c_str());
    return written;
}

Result<void> copy_regular_file(const std::filesystem::path& source, const std::filesystem::path& target)
{
    Fd in = TRY(open_regular_file(source));
    struct stat info {};
    if (::fstat(in.get(), &info) != 0)
        return make_error(system_error_text(errno));
    // Drops the file type bits and keeps the permissions with setuid, setgid and sticky.
    mode_t mode = info.st_mode & 07777;
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0)
        return make_error(system_error_text(errno));
    std::array<char, 64 * 1024> buffer;
    while (true) {
        size_t n = TRY(read_some(in.get(), buffer.data(), buffer.size()));
        if (n == 0)
            break;
        TRY_VOID(write_to_fd(out.get(), std::string_view(buffer.data(), n)));
    }
    // The mode given to open is cut by the umask (0775 becomes 0755 under 022) and ignored when
    // the target exists, so it is set again here. It comes after the writes, because a write may
    // clear setuid and setgid.
    if (::fchmod(out.get(), mode) != 0 || !out.close())
        return make_error(system_error_text(errno));
    return {};
}

bool is_regular(const std::filesystem::path& path)
{
    // With an error code the check does not throw on a system error: a path that cannot be
    // examined is simply not a regular file.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace trv
