#include "trv/process.hpp"

#include "trv/text.hpp"

#include <algorithm>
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
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

// Sets up one of the child's standard streams; for a pipe, returns the parent's end and keeps the
// child's end in `child_end` until the spawn is done.
Result<Fd> plan_stream(SpawnActions& actions, int target, Stdio mode, Fd& child_end)
{
    switch (mode) {
    case Stdio::Inherit:
        return Fd();
    case Stdio::Null:
        posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        return Fd();
    case Stdio::Pipe:
        break;
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return make_error(system_error_text(errno));
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);
    bool child_reads = target == STDIN_FILENO;
    child_end = child_reads ? std::move(read_end) : std::move(write_end);
    posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
    return child_reads ? std::move(write_end) : std::move(read_end);
}

// What run_process's loop reads and writes while the child runs.
struct Streams {
    Fd in;
    Fd out;
    Fd err;
    std::string_view pending_input;
};

// One poll round: feeds pending input, reads what is ready; a pipe at its end is closed. False when
// poll itself fails.
bool pump_streams(Streams& streams, RunOutput& result, std::chrono::milliseconds wait, size_t max_output)
{
    pollfd fds[3];
    int count = 0;
    if (streams.out.valid())
        fds[count++] = { streams.out.get(), POLLIN, 0 };
    if (streams.err.valid())
        fds[count++] = { streams.err.get(), POLLIN, 0 };
    if (streams.in.valid())
        fds[count++] = { streams.in.get(), POLLOUT, 0 };
    int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(wait.count(), 1000)));
    if (ready < 0 && errno != EINTR)
        return false;
    for (int i = 0; i < count && ready > 0; ++i) {
        if (fds[i].revents == 0)
            continue;
        if (fds[i].fd == streams.in.get()) {
            ssize_t n = ::write(streams.in.get(), streams.pending_input.data(), streams.pending_input.size());
            if (n > 0)
                streams.pending_input.remove_prefix(static_cast<size_t>(n));
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                streams.pending_input = {};
            if (streams.pending_input.empty())
                streams.in.reset();
            continue;
        }
        char buffer[65536];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        bool is_out = fds[i].fd == streams.out.get();
        std::string& sink = is_out ? result.out : result.err;
        if (n <= 0)
            (is_out ? streams.out : streams.err).reset();
        else if (sink.size() < max_output)  // past the cap the child is still drained, its bytes dropped
            sink.append(buffer, std::min(static_cast<size_t>(n), max_output - sink.size()));
    }
    return true;
}

// This process's environment with `extra` set on top; the strings live in `storage`.
std::vector<char*> environment_with(
    const std::vector<std::pair<std::string, std::string>>& extra, std::vector<std::string>& storage)
{
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        bool replaced = std::any_of(extra.begin(), extra.end(), [&](const auto& pair) { return pair.first == name; });
        if (!replaced)
            storage.emplace_back(text);
    }
    for (const auto& [name, value] : extra)
        storage.push_back(name + "=" + value);
    std::vector<char*> pointers;
    for (auto& text : storage)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The file to start: a name with a "/" as it is, any other name where `which` finds it, so the search
// follows the same PATH rules as every availability check (posix_spawnp would try empty entries).
Result<std::string> program_path(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    if (auto found = which(program))
        return *found;
    return make_error(program + ": " + system_error_text(ENOENT));
}

}  // namespace

Result<ChildProcess> spawn(const SpawnOptions& options)
{
    auto failed = [&](const std::string& text) { return make_error(options.program + ": " + text); };
    SpawnActions actions;
    Fd child_ends[3];
    Fd parent_ends[3];
    const Stdio modes[3] = { options.in, options.out, options.err };
    for (int target = 0; target < 3; ++target) {
        auto end = plan_stream(actions, target, modes[target], child_ends[target]);
        if (!end.ok())
            return failed(end.error());
        parent_ends[target] = std::move(*end);
    }

    auto path = TRY(program_path(options.program));
    auto argv = argv_of(options.program, options.args);
    std::vector<std::string> env_storage;
    std::vector<char*> env;
    if (!options.env.empty())
        env = environment_with(options.env, env_storage);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, path.c_str(), actions.get(), nullptr, argv.data(), env.empty() ? environ : env.data());
    if (rc != 0)
        return failed(system_error_text(rc));
    std::optional<ChildProcess::Clock::time_point> deadline;
    if (options.deadline)
        deadline = ChildProcess::Clock::now() + *options.deadline;
    return ChildProcess(pid, std::move(parent_ends[0]), std::move(parent_ends[1]), std::move(parent_ends[2]), deadline);
}

Result<RunOutput> run_process(const RunOptions& options)
{
    auto child = TRY(spawn({
        .program = options.program,
        .args = options.args,
        .in = options.input ? Stdio::Pipe : Stdio::Null,
        .out = Stdio::Pipe,
        .err = Stdio::Pipe,
        .deadline = options.deadline,
        .env = options.env,
    }));
    Streams streams { child.take_stdin(), child.take_stdout(), child.take_stderr(), {} };
    if (options.input) {
        streams.pending_input = *options.input;
        ::fcntl(streams.in.get(), F_SETFL, O_NONBLOCK);
        if (streams.pending_input.empty())
            streams.in.reset();
    }
    RunOutput result;
    // Drain both pipes together: a child that fills one while we block on the other would hang.
    while (streams.out.valid() || streams.err.valid()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*child.deadline() - ChildProcess::Clock::now());
        if (left.count() <= 0 || !pump_streams(streams, result, left, options.max_output))
            break;
    }
    streams = {};
    result.exit_code = child.wait();
    result.timed_out = child.timed_out();
    if (result.timed_out)
        result.exit_code = -1;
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
    auto child = TRY(spawn({ .program = program, .args = args }));
    return child.detach();
}

std::optional<std::string> which(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return std::nullopt;
    std::string_view rest(path);
    while (true) {
        size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        // An empty entry would mean the working folder, which a daemon must never run tools from.
        if (!entry.empty()) {
            auto candidate = std::filesystem::path(entry) / name;
            struct stat info {};
            if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode))
                return candidate.string();
        }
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
