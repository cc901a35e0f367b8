#include "addons/install_files.hpp"

#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

constexpr int k_name_attempts = 8;  // fresh random names tried before giving up on a crowded folder

std::filesystem::path temp_name(std::string_view suffix)
{
    return system_temp_dir() / ("trv-addon-" + random_hex(6) + std::string(suffix));
}

}  // namespace

Result<void> write_to_fd(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return make_error(system_error_text(errno));
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

namespace {

Result<void> write_and_close(Fd fd, std::string_view bytes)
{
    TRY_VOID(write_to_fd(fd.get(), bytes));
    if (!fd.close())
        return make_error(system_error_text(errno));
    return {};
}

bool is_inside(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto [outer_end, inner_at] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outer_end == outer.end();
}

}  // namespace

std::filesystem::path system_temp_dir()
{
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir)
        return tmpdir;
    return "/tmp";
}

Result<TempFolder> TempFolder::create(std::string_view suffix)
{
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        auto path = temp_name(suffix);
        if (::mkdir(path.c_str(), 0700) == 0)
            return TempFolder(path);
        if (errno != EEXIST)
            return make_error(system_error_text(errno));
    }
    return make_error(system_error_text(EEXIST));
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

Result<TempFile> TempFile::create(std::string_view suffix, std::string_view bytes)
{
    for (int attempt = 0; attempt < k_name_attempts; ++attempt) {
        auto path = temp_name(suffix);
        Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST)
                continue;
            return make_error(system_error_text(errno));
        }
        TempFile file(path);
        TRY_VOID(write_and_close(std::move(fd), bytes));
        return file;
    }
    return make_error(system_error_text(EEXIST));
}

TempFile::~TempFile()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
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
    auto side = target.parent_path() / ("." + target.filename().string() + "." + random_hex(6) + ".tmp");
    Fd fd(::open(side.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0)
        return make_error(system_error_text(errno));
    auto written = write_and_close(std::move(fd), bytes);
    if (written.ok() && ::rename(side.c_str(), target.c_str()) != 0)
        written = make_error(system_error_text(errno));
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
    mode_t mode = info.st_mode & 07777;
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode));
    if (out.get() < 0)
        return make_error(system_error_text(errno));
    std::array<char, 64 * 1024> buffer;
    while (true) {
        ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return make_error(system_error_text(errno));
        if (n == 0)
            break;
        TRY_VOID(write_to_fd(out.get(), std::string_view(buffer.data(), static_cast<size_t>(n))));
    }
    if (::fchmod(out.get(), mode) != 0 || !out.close())
        return make_error(system_error_text(errno));
    return {};
}

Result<void> replace_folder(const std::filesystem::path& target)
{
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec))) {
        std::filesystem::remove_all(target, ec);
        if (ec)
            return make_error(system_error_text(ec.value()));
    }
    std::filesystem::create_directories(target, ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    return {};
}

bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ec;
    auto first = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ec), ec);
    auto second = std::filesystem::weakly_canonical(std::filesystem::absolute(b, ec), ec);
    return is_inside(first, second) || is_inside(second, first);
}

bool is_regular(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace trv
