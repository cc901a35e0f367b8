/*
 * Swaps the program's file for a downloaded one and starts the result. An install checks the
 * download, copies it to a temporary file in the target's folder, links the old file to its backup
 * name and renames the copy over the target. The running process is not affected by that;
 * restart_daemon is a separate, later call, which looks the program file up again and so finds the
 * new one.
 */
#include "update/self_install.hpp"

#include "install/lib/components.hpp"
#include "trv/digest.hpp"
#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/process.hpp"
#include "trv/systemd_user.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

constexpr size_t k_copy_chunk = 1 << 20;

// Copies the whole of `from` into `to` in the kernel; the error is the system's text.
Result<void> copy_contents(int from, int to)
{
    for (;;) {
        // With a null offset the kernel reads from the source's own file position and advances it,
        // so each pass continues where the last one stopped, even after a short transfer. A return
        // of 0 is the end of the file.
        ssize_t sent = ::sendfile(to, from, nullptr, k_copy_chunk);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return make_error(system_error_text(errno));
        if (sent == 0)
            return {};
    }
}

Result<void> check_downloaded(const std::filesystem::path& downloaded, std::string_view expected_sha256)
{
    Fd file = TRY(open_regular_file(downloaded));
    // Twenty bytes of an ELF header reach through its machine field at bytes 18 and 19. A shorter
    // file fails the length test below.
    char head[20] = {};
    ssize_t got = ::read(file.get(), head, sizeof head);
    if (got != static_cast<ssize_t>(sizeof head) || !is_elf_x86_64(std::string_view(head, sizeof head)))
        return make_error("файл не программа для linux x86-64: " + downloaded.filename().string());
    std::string actual = TRY(sha256_file_hex(downloaded));
    if (actual != ascii_lower(expected_sha256))
        return make_error("контрольная сумма не совпадает: " + downloaded.filename().string());
    return {};
}

// Writes the new program beside the target under a fresh name, 0755 and synced; the temp file's path.
Result<std::filesystem::path> write_beside(const std::filesystem::path& downloaded, const std::filesystem::path& target)
{
    Fd source = TRY(open_regular_file(downloaded));
    // The copy has to be in the target's own folder, because rename() cannot move a file across
    // file systems.
    auto temp = target.parent_path() / ("." + target.filename().string() + ".new-" + random_hex(6));
    Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755));
    if (!out.valid())
        return make_error(temp.string() + ": " + system_error_text(errno));
    auto copied = copy_contents(source.get(), out.get());
    // The mode given to open() is narrowed by the umask, hence the fchmod. The data is synced
    // before the caller renames the file, so that the target's name does not come to stand for
    // contents not yet on disk.
    bool done = copied.ok() && ::fchmod(out.get(), 0755) == 0 && ::fsync(out.get()) == 0 && out.close();
    if (!done) {
        // The error text is built before unlink(), which may overwrite errno.
        std::string why = copied.ok() ? system_error_text(errno) : copied.error();
        ::unlink(temp.c_str());
        return make_error(why);
    }
    return temp;
}

// Makes the rename itself durable. It is best effort: by then the new file is in place, so a
// failure here is not reported.
void sync_folder(const std::filesystem::path& folder)
{
    Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

// An unset or empty variable counts as no file; stat() follows links, so a link to a regular file
// passes.
bool names_regular_file(const char* path)
{
    struct stat info {};
    return path && *path && ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::filesystem::path backup_path(const std::filesystem::path& target)
{
    std::filesystem::path backup = target;
    backup.replace_extension("old");
    return backup;
}

Result<std::filesystem::path> program_file()
{
    const char* appimage = std::getenv("APPIMAGE");
    if (names_regular_file(appimage))
        return std::filesystem::path(appimage);
    std::error_code ec;
    std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (ec)
        return make_error("текущий файл: " + system_error_text(ec.value()));
    // Once an install renamed a new file over it, the kernel names the running file "<path> (deleted)";
    // the program to run or replace is the one now at <path>.
    constexpr std::string_view k_deleted = " (deleted)";
    // The suffix is kept when a regular file really has that name; otherwise "/opt/trv (deleted)"
    // becomes "/opt/trv".
    if (std::string_view(self).ends_with(k_deleted) && !names_regular_file(self.c_str()))
        self.resize(self.size() - k_deleted.size());
    return std::filesystem::path(self);
}

Result<std::string> install_program_file(
    const std::filesystem::path& downloaded, std::string_view expected_sha256, const std::filesystem::path& target)
{
    TRY_VOID(check_downloaded(downloaded, expected_sha256));
    auto temp = write_beside(downloaded, target);
    if (!temp)
        return make_error("скопировать: " + temp.error());
    auto backup = backup_path(target);
    std::error_code ignored;
    // link() refuses a name that exists, so the previous backup goes first. If it could not be
    // removed, the link below fails and reports it.
    std::filesystem::remove(backup, ignored);
    // The order matters: the old file gets its second name before the rename takes the first one
    // away, and a failed link stops the rename. A target that does not exist therefore ends in an
    // error.
    if (::link(target.c_str(), backup.c_str()) != 0 || ::rename(temp->c_str(), target.c_str()) != 0) {
        std::string why = system_error_text(errno);
        ::unlink(temp->c_str());
        return make_error("переименовать: " + why);
    }
    sync_folder(target.parent_path());
    return "обновление установлено: " + target.string() + " (перезапустите приложение)";
}

Result<std::string> restart_daemon()
{
    if (auto unit = own_service_unit()) {
        // A failed unit restart is returned as the error; the program is not started directly
        // instead.
        TRY_VOID(restart_unit(unit->name, unit->user));
        return "systemd: " + unit->name;
    }
    auto program = program_file();
    if (!program)
        return make_error(std::string(k_daemon_file_missing));
    std::string path = utf8_lossy(program->string());
    TRY_VOID(spawn_command(path, { "--restart" }));
    return path;
}

}  // namespace trv
