/*
 * Lets one daemon run per configuration folder and carries commands between processes as marker
 * files. A sender creates a marker, CommandMarkerWatch::wait returns on the folder change, and the
 * caller collects markers with take_command_marker. acquire_instance_lock either keeps the locked
 * descriptor and writes this process's id into the file, or reports the daemon already there. The
 * kernel's lock decides who runs; the id in the file is only information and may be missing.
 */
#include "instance.hpp"

#include "trv/fd.hpp"
#include "trv/files.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trv {

std::filesystem::path command_marker_path(const std::string& command) { return config_dir() / ("daemon." + command); }

std::filesystem::path window_marker_path() { return config_dir() / "daemon.window"; }

Result<void> send_command_marker(const std::string& command)
{
    ensure_private_dir(config_dir());
    auto path = command_marker_path(command);
    // An existing marker is overwritten, so a command sent twice before it is taken counts once.
    // Closing this descriptor raises the IN_CLOSE_WRITE event that the watch listens for.
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid())
        return make_error(system_error_text(errno));
    if (::write(file.get(), "1", 1) != 1)
        return make_error(system_error_text(errno));
    return {};
}

CommandMarkerWatch::CommandMarkerWatch()
    : m_changes(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    // The folder has to exist before inotify can watch it.
    ensure_private_dir(config_dir());
    if (m_changes.valid() && ::inotify_add_watch(m_changes.get(), config_dir().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        m_changes.reset();
}

void CommandMarkerWatch::wait(std::optional<std::chrono::milliseconds> limit)
{
    // poll ignores a negative descriptor, so without inotify only the wake-up and the time limit
    // remain.
    pollfd watch[2] = { { m_changes.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } };
    // A timeout gives 0 and an interrupting signal gives -1; both return with nothing drained, so
    // a caller must expect to find no marker.
    if (::poll(watch, 2, limit ? static_cast<int>(limit->count()) : -1) <= 0)
        return;
    // Both are drained: what woke the wait is used up, and the caller looks at every marker anyway.
    alignas(inotify_event) char events[4096];
    bool folder_gone = false;
    // The descriptor is non-blocking, so the loop ends when the queue is empty instead of hanging.
    for (ssize_t n; m_changes.valid() && (n = ::read(m_changes.get(), events, sizeof events)) > 0;) {
        // Events vary in length: a 16-byte header, then len bytes of name. With len 16 the next
        // event starts 32 bytes on.
        for (ssize_t at = 0; at + ssize_t(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            folder_gone |= (event->mask & IN_IGNORED) != 0;
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    // The folder was removed (or moved) and its watch with it: watch the new one, or fall back to the limit.
    if (folder_gone) {
        ensure_private_dir(config_dir());
        if (::inotify_add_watch(m_changes.get(), config_dir().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
            m_changes.reset();
    }
    // Reading an eventfd sets its counter back to zero, so several wake-ups before one wait count
    // as one. With none pending the read fails at once, which is fine.
    uint64_t count = 0;
    ssize_t ignored = ::read(m_wake.get(), &count, sizeof count);
    (void)ignored;
}

// The counter holds the wake-up until it is read, so one sent while no thread waits ends the next
// wait immediately.
void CommandMarkerWatch::wake() const
{
    uint64_t one = 1;
    ssize_t ignored = ::write(m_wake.get(), &one, sizeof one);
    (void)ignored;
}

// Only the marker's existence counts; its content is not read. Removing it keeps the same command
// from being taken again at the next look.
bool take_command_marker(const std::string& command)
{
    auto path = command_marker_path(command);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    ::unlink(path.c_str());
    return true;
}

void drop_stale_quit_marker(std::chrono::system_clock::time_point process_start)
{
    auto path = command_marker_path("quit");
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return;
    auto written = std::chrono::system_clock::time_point(
        std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec));
    // Both times are wall-clock times. With a start at 100.5 s, a marker from 100.2 s is removed,
    // while one from 100.5 s or later is kept as meant for this process.
    if (written < process_start)
        ::unlink(path.c_str());
}

namespace {

// The holder's process id from a second handle on the lock file; 0 when it cannot be read.
uint32_t read_holder_pid(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::string_view trimmed = trim(text);
    uint32_t pid = 0;
    auto [end, ec] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), pid);
    // The whole trimmed text must be a number: "1234" gives 1234, while "12a", an empty file or a
    // value beyond 32 bits gives 0.
    if (ec != std::errc() || end != trimmed.data() + trimmed.size() || trimmed.empty())
        return 0;
    return pid;
}

// The process state letter from /proc/<pid>/stat, or nothing when the process is gone.
std::optional<char> process_state(uint32_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    if (!file)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself contain spaces or ")", so the search
    // starts at the last one: "12 (a) b) S 1" gives 'S'.
    size_t paren = text.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    size_t at = text.find_first_not_of(" \t\n", paren + 1);
    if (at == std::string::npos)
        return std::nullopt;
    return text[at];
}

bool try_lock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Waits for a daemon that is shutting down; true when the lock was taken before the deadline.
bool wait_for_holder(int fd, const std::filesystem::path& path, std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono_literals;
    while (true) {
        // Tried before the deadline is checked, so even a zero limit gets one attempt.
        if (try_lock(fd))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        uint32_t pid = read_holder_pid(path);
        // Without a usable id there is no process to watch, so the lock is simply retried. Our own
        // id can be a leftover from an earlier run that had the same number.
        if (pid == 0 || pid == static_cast<uint32_t>(::getpid())) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        while (true) {
            auto state = process_state(pid);
            // A zombie has already closed its files, so it no longer holds the lock although /proc
            // still lists it.
            if (!state || *state == 'Z' || std::chrono::steady_clock::now() >= deadline)
                break;
            std::this_thread::sleep_for(50ms);
        }
    }
}

}  // namespace

std::optional<uint32_t> running_daemon_pid()
{
    auto path = config_dir() / "daemon.lock";
    Fd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid())
        return std::nullopt;
    // A shared request is refused with EWOULDBLOCK while a daemon holds the exclusive lock; any
    // other failure counts as not held.
    bool held = ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // If the request succeeded, this handle now holds a lock itself; it is dropped at once so as
    // not to block a daemon that is starting.
    file.reset();
    if (!held)
        return std::nullopt;
    return read_holder_pid(path);
}

LockOutcome acquire_instance_lock(Restart restart, std::chrono::milliseconds wait_limit)
{
    auto path = config_dir() / "daemon.lock";
    // A link in the lock's place is never followed: the process id would be written into its target.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Without a writable lock file the daemon still runs, only without the single-instance check.
        int fallback = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fallback < 0) {
            auto temp = std::filesystem::temp_directory_path() / "trv-daemon.lock";
            fallback = ::open(temp.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
        }
        if (fallback < 0) {
            std::cerr << "trv-daemon: cannot open the lock file " << path.string() << ": " << system_error_text(errno)
                      << "\n";
            return { std::nullopt, 1 };
        }
        return { InstanceLock(Fd(fallback)), 0 };
    }
    Fd lock_file(fd);

    auto deadline = std::chrono::steady_clock::now() + wait_limit;
    // A restart only waits for the holder to leave; nothing here asks it to quit.
    bool locked = restart == Restart::Yes ? wait_for_holder(fd, path, deadline) : try_lock(fd);
    if (locked) {
        // Emptied only once the lock is won, so a loser never erases the holder's id. Without
        // truncation, "99" written over "12345" would leave "99", a line break and "45", which
        // read_holder_pid turns into 0.
        if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
            std::string text = std::to_string(::getpid()) + "\n";
            // A failed write is tolerated: the lock is still held, and readers just get no id.
            ssize_t ignored = ::write(fd, text.data(), text.size());
            (void)ignored;
        }
        return { InstanceLock(std::move(lock_file)), 0 };
    }

    uint32_t holder = read_holder_pid(path);
    lock_file.reset();
    struct stat info {};
    if (::stat(window_marker_path().c_str(), &info) == 0) {
        (void)send_command_marker("show");
        std::cerr << "trv-daemon уже запущен (pid " << holder << "); окно открывается снова. остановить: trv-daemon --quit\n";
    } else {
        std::cerr << "trv-daemon уже работает в фоне (pid " << holder << "); остановить: trv-daemon --quit\n";
    }
    return { std::nullopt, 0 };
}

}  // namespace trv
