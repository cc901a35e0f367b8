// Shared test fixtures: a private home folder per test, fake tools on PATH, free loopback ports and a
// handle on a running daemon binary. Nothing here touches the real user's files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace trv::test {

// Makes a fresh folder and points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_RUNTIME_DIR into it for
// the test's lifetime, the session and system bus addresses at a socket that does not exist, and unsets
// PULSE_SERVER; the old values come back and the folder is removed at the end.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path config() const { return m_root / "config" / "torvaline"; }
    std::filesystem::path data() const { return m_root / "data" / "torvaline"; }
    std::filesystem::path bin() const { return m_root / "bin"; }
    std::filesystem::path runtime() const { return m_root / "run"; }  // mode 0700

    // Writes an executable shell script named `name` into bin(), which is put first on PATH.
    void add_tool(const std::string& name, const std::string& script_body);

private:
    std::filesystem::path m_root;
    std::map<std::string, std::optional<std::string>> m_saved;
};

// Waits until none of the daemon's short jobs (threads named "trv-gui…" and "trv-bt-status") runs in this
// process; false when one still runs after `limit`. A TempHome waits for them before it ends.
bool wait_for_short_jobs(std::chrono::milliseconds limit);

std::string read_text(const std::filesystem::path& path);
// The permission bits of a file or folder (0 when it does not exist).
unsigned file_mode(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, const std::string& text);
// Every file and folder under `folder` by its relative path ("sub/" for a folder), with a file's bytes;
// empty when the folder does not exist.
std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder);
// The piece `count` times over.
std::string repeated(std::string_view piece, size_t count);

// Under root, the launcher that runs a daemon as the unprivileged user 65534 (whose key and service
// paths differ from root's) after handing it the folder; elsewhere nothing is needed.
std::vector<std::string> unprivileged_launcher(const std::filesystem::path& home);

// A TCP port on 127.0.0.1 that was free a moment ago (and, with `pair`, the next one as well).
uint16_t free_tcp_port(bool pair = false);

// The daemon binary started with the given arguments and the current environment (plus `env`);
// standard output and error go to files under `dir`. A launcher (such as setpriv and its options) runs
// the daemon as its last arguments.
class DaemonProcess {
public:
    DaemonProcess(const std::vector<std::string>& args, const std::filesystem::path& dir,
        const std::map<std::string, std::string>& env = {}, const std::vector<std::string>& launcher = {});
    ~DaemonProcess();

    pid_t pid() const { return m_pid; }
    // Waits for the exit status (or -signal); nothing when it is still running at the deadline.
    std::optional<int> wait(std::chrono::milliseconds limit);
    void signal(int number);
    std::string out() const;
    std::string err() const;
    // Waits until standard output (or error) holds the text.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit, bool in_err = false) const;

private:
    pid_t m_pid = -1;
    std::filesystem::path m_out, m_err;
    std::optional<int> m_status;
};

// Runs the daemon binary to its end and returns (status, stdout, stderr).
struct RunResult {
    int status = -1;
    std::string out, err;
};
RunResult run_daemon(const std::vector<std::string>& args, const std::filesystem::path& dir,
    const std::map<std::string, std::string>& env = {}, std::chrono::milliseconds limit = std::chrono::seconds(30));

// A program started in the background with standard output and error in one file; killed and reaped
// when the handle goes.
class BackgroundProcess {
public:
    BackgroundProcess(const std::vector<std::string>& argv, std::filesystem::path output);
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    pid_t pid() const { return m_pid; }
    std::string output() const;
    bool wait_for_output(const std::string& text, std::chrono::milliseconds limit) const;

private:
    pid_t m_pid = -1;
    std::filesystem::path m_output;
};

// A session bus of the test's own: dbus-daemon on a socket under `dir`. DBUS_SESSION_BUS_ADDRESS points
// at it while it lives, so nothing reaches the developer's session.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& dir);
    ~PrivateBus();
    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    std::optional<std::string> m_saved;
    std::unique_ptr<BackgroundProcess> m_daemon;
};

}  // namespace trv::test
