#include "trv/process.hpp"

#include "trv/text.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace trv {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    ~Pipe() { close_both(); }
    void close_both()
    {
        if (read >= 0)
            ::close(read);
        if (write >= 0)
            ::close(write);
        read = write = -1;
    }
};

bool make_pipe(Pipe& pipe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pipe.read = fds[0];
    pipe.write = fds[1];
    return true;
}

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return argv;
}

class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Reaps a child that nobody waits for, so it does not stay a zombie.
void reap_in_background(pid_t pid)
{
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// Waits for the child's exit until the deadline; a child still running then, or one whose exit cannot be
// checked, is killed and counts as timed out. ECHILD means it is no longer ours: it is not signalled, as
// its process id may already name another process.
void reap_until(pid_t pid, std::chrono::steady_clock::time_point deadline, RunOutput& result)
{
    auto pause = std::chrono::milliseconds(1);
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            result.exit_code = exit_code_of(status);
            return;
        }
        bool failed = done < 0 && errno != EINTR;
        if (failed || std::chrono::steady_clock::now() >= deadline) {
            if (!(failed && errno == ECHILD)) {
                ::kill(pid, SIGKILL);
                while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                }
            }
            result.timed_out = true;
            result.exit_code = -1;
            return;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(15));
    }
}

}  // namespace

Result<RunOutput> run_process(const RunOptions& options)
{
    Pipe out, err, in;
    if (!make_pipe(out) || !make_pipe(err) || (options.input && !make_pipe(in)))
        return make_error(options.program + ": " + system_error_text(errno));

    SpawnActions actions;
    if (options.input)
        posix_spawn_file_actions_adddup2(actions.get(), in.read, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(actions.get(), err.write, STDERR_FILENO);

    auto argv = argv_of(options.program, options.args);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, options.program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0)
        return make_error(options.program + ": " + system_error_text(rc));
    ::close(std::exchange(out.write, -1));
    ::close(std::exchange(err.write, -1));
    if (options.input)
        ::close(std::exchange(in.read, -1));

    RunOutput result;
    std::string_view pending_input = options.input ? std::string_view(*options.input) : std::string_view();
    if (options.input) {
        ::fcntl(in.write, F_SETFL, O_NONBLOCK);
        if (pending_input.empty())
            ::close(std::exchange(in.write, -1));
    }
    auto deadline = std::chrono::steady_clock::now() + options.deadline;
    // Drain both pipes together: a child that fills one while we block on the other would hang.
    while (out.read >= 0 || err.read >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int count = 0;
        if (out.read >= 0)
            fds[count++] = { out.read, POLLIN, 0 };
        if (err.read >= 0)
            fds[count++] = { err.read, POLLIN, 0 };
        if (in.write >= 0)
            fds[count++] = { in.write, POLLOUT, 0 };
        int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR)
            break;
        for (int i = 0; i < count && ready > 0; ++i) {
            if (fds[i].revents == 0)
                continue;
            if (fds[i].fd == in.write) {
                ssize_t n = ::write(in.write, pending_input.data(), pending_input.size());
                if (n > 0)
                    pending_input.remove_prefix(static_cast<size_t>(n));
                if (n < 0 && errno != EAGAIN && errno != EINTR)
                    pending_input = {};
                if (pending_input.empty())
                    ::close(std::exchange(in.write, -1));
                continue;
            }
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            std::string& sink = fds[i].fd == out.read ? result.out : result.err;
            if (n <= 0) {
                int& fd = fds[i].fd == out.read ? out.read : err.read;
                ::close(std::exchange(fd, -1));
            } else if (sink.size() < options.max_output) {
                sink.append(buffer, std::min(static_cast<size_t>(n), options.max_output - sink.size()));
            }
        }
    }
    reap_until(pid, result.timed_out ? std::chrono::steady_clock::time_point::min() : deadline, result);
    return result;
}

Result<std::string> run_capture(const RunOptions& options)
{
    auto output = TRY(run_process(options));
    if (output.timed_out) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.deadline).count();
        return make_error(options.program + ": нет ответа за " + std::to_string(seconds) + " с");
    }
    if (output.exit_code == 0)
        return trim_copy(utf8_lossy(output.out));
    std::string err = trim_copy(utf8_lossy(output.err));
    if (!err.empty())
        return make_error(err);
    return make_error(options.program + ": код " + std::to_string(output.exit_code));
}

Result<std::string> run_capture(const std::string& program, const std::vector<std::string>& args)
{
    return run_capture(RunOptions { .program = program, .args = args });
}

Result<pid_t> spawn_command(const std::string& program, const std::vector<std::string>& args)
{
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    auto argv = argv_of(program, args);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
    if (rc != 0)
        return make_error(program + ": " + system_error_text(rc));
    reap_in_background(pid);
    return pid;
}

std::optional<std::string> which(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string entry(rest.substr(0, colon));
        std::filesystem::path candidate = !name.empty() && name[0] == '/' ? std::filesystem::path(name)
            : entry.empty()                                             ? std::filesystem::path(name)
                                                                        : std::filesystem::path(entry) / name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            return candidate.string();
        if (colon == std::string_view::npos)
            break;
        rest.remove_prefix(colon + 1);
    }
    return std::nullopt;
}

bool command_exists(const std::string& name) { return which(name).has_value(); }

Result<void> open_url(const std::string& target)
{
    auto pid = spawn_command("xdg-open", { target });
    if (!pid.ok()) {
        // spawn_command prefixes the program; this operation reports the system text alone.
        std::string text = pid.error();
        return make_error(text.substr(std::string("xdg-open: ").size()));
    }
    return {};
}

}  // namespace trv
