/*
 * Sets up a private environment for each test and runs the daemon and helper programs inside it.
 * TempHome rewrites variables of the test process itself, and both process classes read the
 * environment at the moment they spawn, so a child sees the private folders only if the TempHome
 * was built first. Children write to files instead of pipes, so a chatty child cannot block on a
 * full pipe, and the tests poll those files for the text they expect. PrivateBus saves and
 * restores the bus address on top of TempHome's value, so it has to end before the TempHome does.
 */
#include "test_support.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "trv_test_paths.hpp"

extern char** environ;

namespace trv::test {

// The daemon ignores SIGPIPE, so a tool that exits before reading its input cannot end it; the tests
// that run the daemon's code in their own process do the same.
const bool g_sigpipe_ignored = [] {
    // An ignored signal stays ignored across exec, so programs spawned from the tests start with
    // SIGPIPE ignored as well. The write to a closed pipe then fails with EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}();

namespace {

// The TempHome destructor restores just these names, so a variable that the constructor starts to
// change has to be added here. TRV_UK_MISSING is not touched by the constructor; it is listed so
// that a value set during a test is undone.
const char* const k_vars[] = { "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "PATH", "DISPLAY", "WAYLAND_DISPLAY",
    "TRV_UK_MISSING", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PULSE_SERVER", "PIPEWIRE_RUNTIME_DIR",
    "PIPEWIRE_REMOTE" };

// Polls `read` until its text holds `text` or the limit passes.
bool wait_for_text(const std::function<std::string()>& read, const std::string& text, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The whole text is read again on each round, so a phrase that the child wrote in two
        // pieces is still found.
        if (read().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The limit is checked ahead of each read: a limit of zero gives false without reading at all.
    return false;
}

}  // namespace

TempHome::TempHome()
{
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string;
    // afterwards it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "trv-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    for (const char* name : k_vars) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, apart from one set to an empty string, so the
        // destructor knows whether to unset it or to set it empty.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    std::filesystem::create_directories(bin());
    // A test never reaches the real desktop.
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Nor the developer's buses, sound server or players: the buses point at a socket that never exists
    // (a test starts its own bus when it needs one) and the runtime folder is private.
    std::string dead_bus = "unix:path=" + (m_root / "no-bus").string();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", dead_bus.c_str(), 1);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", dead_bus.c_str(), 1);
    std::filesystem::create_directory(runtime());
    // create_directory leaves the mode to the umask, while the XDG rules want a runtime folder
    // that its owner alone can enter.
    std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
    ::unsetenv("PULSE_SERVER");
    // PipeWire's clients look for its socket there before XDG_RUNTIME_DIR.
    ::unsetenv("PIPEWIRE_RUNTIME_DIR");
    ::unsetenv("PIPEWIRE_REMOTE");
    ::setenv("HOME", m_root.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (m_root / "data").c_str(), 1);
    // The fake tools come first, so a script named like a system program hides it while other
    // programs are still found. With PATH unset the result is "<root>/bin:/usr/bin:/bin".
    std::string path = bin().string() + ":" + (m_saved["PATH"] ? *m_saved["PATH"] : std::string("/usr/bin:/bin"));
    ::setenv("PATH", path.c_str(), 1);
}

// Whether one of the daemon's short jobs (a window job, a bluetooth status refresh, a kept value's probe)
// still runs in this process: such a thread reads the environment and the folder a TempHome is about to take back.
static bool short_jobs_running()
{
    // With an error code, a /proc that cannot be opened gives an empty listing, and the answer is
    // then false.
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        // A thread can end between the listing and this open; the read then fails and the entry is
        // passed over.
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && (name.starts_with("trv-gui") || name == "trv-bt-status" || name.starts_with("trv-kept")))
            return true;
    }
    return false;
}

bool wait_for_short_jobs(std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (short_jobs_running()) {
        // The threads are looked at before the clock, so a limit of zero still makes one full
        // check and can return true.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TempHome::~TempHome()
{
    // setenv while another thread reads the environment is a data race: the test's own short jobs end first.
    (void)wait_for_short_jobs(std::chrono::seconds(20));
    for (auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    // The error code keeps a failed removal from throwing out of the destructor; what could not be
    // removed stays on disk.
    std::error_code ec;
    std::filesystem::remove_all(m_root, ec);
}

void TempHome::add_tool(const std::string& name, const std::string& script_body)
{
    // Adding a tool under a name already used replaces its script. The mode is set after writing
    // because a newly created file has no execute bit.
    auto path = bin() / name;
    write_text(path, "#!/bin/sh\n" + script_body + "\n");
    ::chmod(path.c_str(), 0755);
}

std::string repeated(std::string_view piece, size_t count)
{
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += piece;
    return out;
}

std::string read_text(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file, so the
    // pollers need no separate check for existence.
    std::ifstream file(path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

unsigned file_mode(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
    // becomes 0644.
    return info.st_mode & 07777;
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    // A bare file name has an empty parent path, and there is no folder to create for it.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    std::error_code ec;
    // The iterator is advanced by hand because the range form would throw on an error. Here an
    // error ends the walk, and the entries gathered so far are returned.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator();
         it.increment(ec)) {
        auto relative = std::filesystem::relative(it->path(), folder).string();
        if (it->is_directory())
            contents[relative + "/"] = "";
        else
            contents[relative] = read_text(it->path());
    }
    return contents;
}

namespace {

// Tries to bind the port on all IPv4 addresses, which fails when a socket of the same type already
// holds it on one of them. A socket that could not be created also counts as not free, since bind
// fails on it.
bool port_free(int type, uint16_t port)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

uint16_t free_tcp_port(bool pair)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, which asks the kernel to choose one; getsockname then writes the
        // choice back into addr.
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        ::close(fd);
        uint16_t port = ntohs(addr.sin_port);
        // For port 65535 the neighbour would wrap round to 0. A failed bind leaves the port at 0,
        // so it is dropped here too and the next attempt begins.
        if (port >= 65535 || port < 1024)
            continue;
        if (!pair)
            return port;
        // The pair is a TCP port and the UDP port after it: 40000 needs TCP 40000 and UDP 40001.
        // All the probing sockets are closed by now, so the caller should bind soon.
        if (port_free(SOCK_STREAM, port) && port_free(SOCK_DGRAM, static_cast<uint16_t>(port + 1)))
            return port;
    }
    throw std::runtime_error("no free port");
}

std::vector<std::string> unprivileged_launcher(const std::filesystem::path& home)
{
    // An empty launcher makes DaemonProcess start the binary directly.
    if (::geteuid() != 0)
        return {};
    constexpr uid_t k_nobody = 65534;
    if (::chown(home.c_str(), k_nobody, k_nobody) != 0)
        throw std::runtime_error("cannot hand " + home.string() + " to user 65534");
    // Only what exists now changes owner, so call this once the folder is filled. lchown changes a
    // link itself and not the file it points to.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home))
        if (::lchown(entry.path().c_str(), k_nobody, k_nobody) != 0)
            throw std::runtime_error("cannot hand " + entry.path().string() + " to user 65534");
    // The path is absolute because DaemonProcess does not search PATH. setpriv replaces itself
    // with the daemon through exec, so the spawned pid is the daemon's own and signals reach it.
    return { "/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" };
}

DaemonProcess::DaemonProcess(const std::vector<std::string>& args, const std::filesystem::path& dir,
    const std::map<std::string, std::string>& env, const std::vector<std::string>& launcher)
{
    // Counts across the whole test process, so several daemons sharing one folder write to
    // daemon-1.out, daemon-2.out and so on.
    static int counter = 0;
    ++counter;
    std::filesystem::create_directories(dir);
    m_out = dir / ("daemon-" + std::to_string(counter) + ".out");
    m_err = dir / ("daemon-" + std::to_string(counter) + ".err");

    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto name = entry.substr(0, entry.find('='));
        // An inherited entry is left out when `env` names it, because with the same name twice the
        // child might read the old value.
        if (!env.count(name))
            env_strings.push_back(entry);
    }
    for (auto& [name, value] : env)
        env_strings.push_back(name + "=" + value);
    // Pointers are taken only once env_strings is complete: a later push_back could move the
    // strings and leave these dangling. The argument list below follows the same order.
    std::vector<char*> envp;
    for (auto& entry : env_strings)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    std::string binary = TRV_DAEMON_BINARY;
    // The first string is the program to execute: the launcher when there is one, otherwise the
    // daemon binary.
    std::vector<std::string> argv_strings = launcher;
    argv_strings.push_back(binary);
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : argv_strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The daemon reads end of file at once instead of waiting on the terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (::posix_spawn(&m_pid, argv_strings.front().c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        throw std::runtime_error("cannot start " + binary);
    posix_spawn_file_actions_destroy(&actions);
}

DaemonProcess::~DaemonProcess()
{
    // After a status has been collected the pid may belong to another process, so it is no longer
    // signalled. Otherwise the wait after the kill reaps the child, which would stay a zombie.
    if (!m_status) {
        ::kill(m_pid, SIGKILL);
        wait(std::chrono::seconds(5));
    }
}

std::optional<int> DaemonProcess::wait(std::chrono::milliseconds limit)
{
    // A child can be reaped only once, so later calls answer from the stored status.
    if (m_status)
        return m_status;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        int status = 0;
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            // The sign tells the two endings apart: exit code 3 gives 3, death by SIGKILL gives
            // -9.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
            return m_status;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DaemonProcess::signal(int number) { ::kill(m_pid, number); }

std::string DaemonProcess::out() const { return read_text(m_out); }
std::string DaemonProcess::err() const { return read_text(m_err); }

bool DaemonProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit, bool in_err) const
{
    return wait_for_text([&] { return in_err ? err() : out(); }, text, limit);
}

RunResult run_daemon(const std::vector<std::string>& args, const std::filesystem::path& dir,
    const std::map<std::string, std::string>& env, std::chrono::milliseconds limit)
{
    DaemonProcess process(args, dir, env);
    auto status = process.wait(limit);
    RunResult result;
    // -999 marks a run that passed the limit; exit codes are 0 to 255 and signals give small
    // negative numbers. The output so far is still returned, and the process is killed when it
    // goes out of scope.
    result.status = status ? *status : -999;
    result.out = process.out();
    result.err = process.err();
    return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, std::filesystem::path output)
    : m_output(std::move(output))
{
    std::vector<std::string> args = argv;
    std::vector<char*> pointers;
    for (auto& arg : args)
        pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Error output shares the open file and its write position with standard output, so neither
    // overwrites the other. This has to follow the action that opens descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Unlike DaemonProcess, this searches PATH, so a plain name works and a script from add_tool
    // is found first. `argv` must hold at least the program name.
    int rc = ::posix_spawnp(&m_pid, args.front().c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A constructor that throws gets no destructor call, so the kill there is not reached with the
    // initial pid of -1.
    if (rc != 0)
        throw std::runtime_error("cannot start " + args.front());
}

BackgroundProcess::~BackgroundProcess()
{
    ::kill(m_pid, SIGKILL);
    // This wait has no deadline: SIGKILL cannot be caught or ignored.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::string BackgroundProcess::output() const { return read_text(m_output); }

bool BackgroundProcess::wait_for_output(const std::string& text, std::chrono::milliseconds limit) const
{
    return wait_for_text([&] { return output(); }, text, limit);
}

PrivateBus::PrivateBus(const std::filesystem::path& dir)
{
    std::filesystem::create_directories(dir);
    auto socket = dir / "bus";
    m_address = "unix:path=" + socket.string();
    m_daemon = std::make_unique<BackgroundProcess>(
        std::vector<std::string> { "dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_address,
            "--print-address=1" },
        dir / "dbus-daemon.out");
    // The daemon prints its address once it listens, so clients can connect after this. The
    // variable is changed only afterwards, so a failed start leaves the environment as it was, and
    // the member's destructor kills the process.
    if (!m_daemon->wait_for_output(m_address, std::chrono::seconds(10)))
        throw std::runtime_error("dbus-daemon did not start: " + m_daemon->output());
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        m_saved = old;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", m_address.c_str(), 1);
}

PrivateBus::~PrivateBus()
{
    // The variable is put back first; the bus itself ends after this body, when m_daemon is
    // destroyed.
    if (m_saved)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", m_saved->c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace trv::test
