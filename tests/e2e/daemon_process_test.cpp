// The daemon binary driven from outside: command line, markers, lock, signals and discovery.
#include "test_support.hpp"
#include "trv_test_paths.hpp"

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utime.h>

using namespace std::chrono_literals;
using trv::test::DaemonProcess;
using trv::test::read_text;
using trv::test::run_daemon;
using trv::test::TempHome;

namespace {

// Runs the daemon binary as a child process and judges it by exit status, printed text and the
// files it leaves. One-shot command lines go through run_daemon, which hands back the status and
// both streams. Daemons that stay up must first print a known line, since only then are the lock,
// log and configuration files ready to be read or a signal meaningful. Processes meet through the
// configuration folder: daemon.lock names the holder, and daemon.quit and daemon.show are markers
// left by other command lines. Each test has a TempHome of its own, so no such file passes from
// one test to another.
std::string port_arg() { return std::to_string(trv::test::free_tcp_port(true)); }

// Starts a headless daemon on free ports and waits for its notice.
std::unique_ptr<DaemonProcess> start_headless(TempHome& home, std::vector<std::string> extra = {},
    const std::map<std::string, std::string>& env = {})
{
    std::vector<std::string> args { "--headless", "--port", port_arg() };
    args.insert(args.end(), extra.begin(), extra.end());
    auto daemon = std::make_unique<DaemonProcess>(args, home.root() / "out", env);
    // A missing notice is recorded as a failure but the daemon is still returned: ASSERT cannot be
    // used in a function that returns a value. Callers therefore go on with a daemon that may not
    // be ready.
    EXPECT_TRUE(daemon->wait_for_output("torvaline работает в фоне; остановить: trv-daemon --quit", 10s))
        << daemon->out() << daemon->err();
    return daemon;
}

// Context switches of all of a process's threads so far: each is one time a thread slept and went on.
uint64_t context_switches(pid_t pid)
{
    uint64_t total = 0;
    // Only threads alive now have a directory here, so two totals can be compared only while the
    // set of threads stays the same.
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);) {
            // This matches both voluntary_ctxt_switches and nonvoluntary_ctxt_switches, so two
            // counters are added for each thread. stoull skips the blank after the colon.
            if (line.find("ctxt_switches:") != std::string::npos)
                total += std::stoull(line.substr(line.find(':') + 1));
        }
    }
    return total;
}

}  // namespace

TEST(CommandLine, VersionAndRefusals)
{
    TempHome home;
    auto version = run_daemon({ "-V" }, home.root() / "out");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "trv-daemon 0.7.7\n");

    // 70000 is above the largest port, 65535; 0x10 and +5 are numbers to a lenient parser but not
    // plain decimal digits; the last case has no value at all.
    for (std::vector<std::string> args : { std::vector<std::string> { "--bogus" }, { "--port", "70000" },
             { "--port", "0x10" }, { "--port", "+5" }, { "--port" } }) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        auto refused = run_daemon(args, home.root() / "out");
        EXPECT_EQ(refused.status, 2);
        EXPECT_FALSE(refused.err.empty());
    }
    // Checked before any command that may write the configuration; the -V run above is covered as
    // well.
    EXPECT_FALSE(std::filesystem::exists(home.config())) << "a refused command line makes no folder";

    auto help = run_daemon({ "--help" }, home.root() / "out");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("torvaline daemon for the computer"), std::string::npos);
    EXPECT_NE(help.out.find("stop a running daemon, then exit"), std::string::npos);
}

TEST(CommandLine, PrintConfigPortAndReset)
{
    TempHome home;
    auto printed = run_daemon({ "--print-config", "--port", "65535" }, home.root() / "out");
    EXPECT_EQ(printed.status, 0);
    EXPECT_NE(printed.out.find("config: " + (home.config() / "daemon.toml").string() + "\n"), std::string::npos);
    EXPECT_NE(printed.out.find("http://127.0.0.1:65535\n"), std::string::npos);
    // The input port is normally one above the API port, but nothing lies above 65535, so both are
    // the same here. The run with port 0 below shows the usual step: 0 gives 1.
    EXPECT_NE(printed.out.find("input:  udp :65535\n"), std::string::npos);
    EXPECT_NE(printed.out.find("viiper: 127.0.0.1:3242\n"), std::string::npos);
    EXPECT_NE(printed.out.find("setup:  false\n"), std::string::npos);
    // --port is stored in the file even when the command only prints and exits.
    EXPECT_NE(read_text(home.config() / "daemon.toml").find("api_port = 65535\ninput_port = 65535\n"), std::string::npos);

    auto zero = run_daemon({ "--print-config", "--port", "0" }, home.root() / "out");
    EXPECT_NE(zero.out.find("input:  udp :1\n"), std::string::npos);

    // Taken after the run with port 0, which may itself rewrite the file, so that a difference
    // below can only come from the reset.
    std::string before = read_text(home.config() / "daemon.toml");
    auto reset = run_daemon({ "--reset-password", "--print-config" }, home.root() / "out");
    EXPECT_EQ(reset.status, 0);
    // Position 0 means that the output begins with this text, and the configuration follows on the
    // very next line: the reset is reported before the printing.
    EXPECT_EQ(reset.out.find("пароль сброшен; при следующем запуске откроется настройка\nconfig: "), 0u);
    EXPECT_NE(reset.out.find("setup:  false\n"), std::string::npos);
    EXPECT_NE(read_text(home.config() / "daemon.toml"), before) << "a new token is saved";
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.lock")) << "one-shot commands take no lock";
}

TEST(CommandLine, ResetPasswordReportsFailedSave)
{
    TempHome home;
    // No folder can be made below a file of /proc, even as root, so every save fails.
    auto reset = run_daemon({ "--reset-password", "--print-config" }, home.root() / "out",
        { { "XDG_CONFIG_HOME", "/proc/version/conf" } });
    EXPECT_EQ(reset.status, 1);
    // The success text must not appear when the save failed, or the user would believe that the
    // old password is gone.
    EXPECT_EQ(reset.out.find("пароль сброшен"), std::string::npos);
    EXPECT_NE(reset.err.find("пароль не сброшен"), std::string::npos) << reset.err;
}

TEST(CommandLine, ShowAndQuitMarkers)
{
    TempHome home;
    // Given both options, --show wins: its marker is written and no quit marker is. No daemon runs
    // here, yet the command still writes the marker and ends with 0.
    auto both = run_daemon({ "--show", "--quit" }, home.root() / "out");
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.out, "окно демона открывается снова\n");
    EXPECT_EQ(read_text(home.config() / "daemon.show"), "1");
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.quit"));

    auto quit = run_daemon({ "--quit" }, home.root() / "out");
    EXPECT_EQ(quit.out, "демон останавливается\n");
    EXPECT_EQ(read_text(home.config() / "daemon.quit"), "1");
    // Zeroed, so if stat fails the mode stays 0 and the comparison with 0700 fails too.
    struct stat info {};
    ::stat(home.config().c_str(), &info);
    // st_mode also holds the file type, so the mask keeps only the permission bits. The folder
    // must be open to its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(Headless, RunsHoldsLockAndQuitsOnMarker)
{
    TempHome home;
    auto daemon = start_headless(home);
    std::string out = daemon->out();
    EXPECT_EQ(out.find("torvaline 0.7.7 · "), 0u) << out;
    EXPECT_NE(out.find("\n  input udp :"), std::string::npos);
    EXPECT_NE(out.find("\n  config " + (home.config() / "daemon.toml").string() + "\n"), std::string::npos);
    // The lock file holds the pid in decimal and a newline, nothing else; the second start below
    // reports this same pid.
    EXPECT_EQ(read_text(home.config() / "daemon.lock"), std::to_string(daemon->pid()) + "\n");
    struct stat info {};
    ASSERT_EQ(::stat((home.data() / "daemon.log").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_NE(read_text(home.data() / "daemon.log").find("Torvaline daemon 0.7.7 запускается на "), std::string::npos);
    // daemon.window belongs to a daemon with a window, so a headless one must not leave it.
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.window"));

    // A second start in the same home finds the lock held, says who holds it and ends with 0: a
    // daemon that already runs is not an error.
    auto second = run_daemon({ "--headless" }, home.root() / "out");
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.err.find("trv-daemon уже работает в фоне (pid " + std::to_string(daemon->pid())
                  + "); остановить: trv-daemon --quit"),
        std::string::npos)
        << second.err;
    // A second start with --headless must not ask the first daemon to open its window.
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.show"));

    auto asked = std::chrono::steady_clock::now();
    run_daemon({ "--quit" }, home.root() / "out");
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
    // Tighter than the 5 s allowed above, and measured from before the --quit process starts, so
    // it covers both that process and the daemon's whole shutdown.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);
}

TEST(Headless, IdleThreadsSleepUntilSomethingHappens)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's own thread in the daemon wakes on a timer of its own";
#endif
    TempHome home;
    trv::test::PrivateBus bus(home.root() / "bus");
    // A panel's status-notifier watcher, so that the tray's thread runs as on a desktop.
    trv::test::BackgroundProcess watcher({ "/usr/bin/python3", std::string(TRV_TESTS_DIR) + "/fakes/sni_watcher.py", bus.address() },
        home.root() / "watcher.out");
    // The watcher must be on the bus before the daemon starts, so that the tray finds it and
    // registers.
    ASSERT_TRUE(watcher.wait_for_output("ready", 10s)) << watcher.output();
    trv::test::write_text(home.config() / "daemon.toml", "[viiper]\nauto_start = false\n");
    auto daemon = start_headless(home);
    // Tray, notification server and gamepad input must all have logged their start before the
    // first count; otherwise their start-up work would be counted as wake-ups.
    for (const char* started : { "трей: иконка torvaline зарегистрирована", "встроенный сервер уведомлений слушает",
             "Приём геймпадов на UDP" })
        ASSERT_TRUE(daemon->wait_for_output(started, 10s, true)) << daemon->err();

    // Every service thread has started and has nothing to do: count how often they all wake in three
    // seconds. One thread that looked at the stop flag in 200 ms steps would alone wake 15 times.
    uint64_t before = context_switches(daemon->pid());
    std::this_thread::sleep_for(3s);
    uint64_t woke = context_switches(daemon->pid()) - before;
    EXPECT_LT(woke, 15u);

    // Asleep without a time limit, the daemon still stops when asked.
    EXPECT_EQ(run_daemon({ "--quit" }, home.root() / "out").status, 0);
    EXPECT_EQ(daemon->wait(10s), std::optional<int>(0)) << daemon->err();
}

TEST(Headless, SignalStopsWithStatusZero)
{
    TempHome home;
    // Both rounds use the same home, so the second start also shows that a daemon stopped by a
    // signal leaves nothing behind that blocks the next one.
    for (int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal);
        auto daemon = start_headless(home);
        daemon->signal(signal);
        EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
    }
}

TEST(Headless, StaleQuitMarkerDoesNotStopNextDaemon)
{
    TempHome home;
    // No daemon runs yet, so nobody consumes the marker and it stays in the folder.
    run_daemon({ "--quit" }, home.root() / "out");
    auto marker = home.config() / "daemon.quit";
    // Seconds since the epoch: the marker is dated to 1970 and so is far older than the daemon
    // started next.
    utimbuf old { .actime = 1000, .modtime = 1000 };
    ::utime(marker.c_str(), &old);
    auto daemon = start_headless(home);
    // Leaves the daemon time to notice the marker and wrongly obey it; checking at once would
    // prove nothing.
    std::this_thread::sleep_for(900ms);
    // wait gives an empty optional while the process is still running, so false here means alive.
    EXPECT_FALSE(daemon->wait(0ms)) << "the daemon must still run";
    // The old marker is ignored but also deleted, so it cannot be taken for a request later on.
    EXPECT_FALSE(std::filesystem::exists(marker));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
}

TEST(Headless, TakenApiPortEndsWithStatusOne)
{
    TempHome home;
    uint16_t port = trv::test::free_tcp_port(true);
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(blocker, 1);
    auto result = run_daemon({ "--headless", "--port", std::to_string(port) }, home.root() / "out", {}, 10s);
    // Stops before the system's reason for the failure, whose wording is not compared.
    std::string expected = "http сервер не запустился: HTTP 0.0.0.0:" + std::to_string(port) + ": ";
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;

    // In window mode the same conflict is only logged and the daemon runs on.
    DaemonProcess windowed({}, home.root() / "out", { { "DISPLAY", ":97" } });
    // No --port was given this time, yet the message names the same port: it comes from the
    // configuration saved by the first run in this home.
    EXPECT_TRUE(windowed.wait_for_output("[error] " + expected, 10s, true)) << windowed.err();
    // A daemon that treated the conflict as fatal would exit in this time.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(windowed.wait(0ms));
    ::close(blocker);
    windowed.signal(SIGTERM);
    EXPECT_EQ(windowed.wait(5s), std::optional<int>(0));
}

TEST(WindowMode, UnusableDisplayFallsBackToBackground)
{
    TempHome home;
    auto daemon = std::make_unique<DaemonProcess>(
        std::vector<std::string> { "--port", port_arg() }, home.root() / "out", std::map<std::string, std::string> { { "DISPLAY", ":97" } });
    // The display failure must be reported first, and only then does the daemon announce that it
    // runs in the background.
    ASSERT_TRUE(daemon->wait_for_output("gui: ", 10s, true)) << daemon->err();
    ASSERT_TRUE(daemon->wait_for_output("torvaline работает в фоне; остановить: trv-daemon --quit", 5s));
    // With no window open, the marker for one must not be left, or later starts could take the
    // daemon for a windowed one.
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.window"));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(daemon->wait(0ms));
    run_daemon({ "--quit" }, home.root() / "out");
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
}

TEST(Discovery, DaemonAnswersProbeOnLoopback)
{
    TempHome home;
    std::string port = port_arg();
    auto daemon = start_headless(home);
    int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Each receive gives up after 300 ms, so the 20 attempts below take about 6 s at most when
    // nothing answers.
    timeval timeout { .tv_sec = 0, .tv_usec = 300'000 };
    ::setsockopt(probe, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons(47832);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    // UDP promises no delivery, so the probe is sent again until a reply comes. It is 11 bytes
    // long, the text without its closing zero.
    for (int attempt = 0; attempt < 20 && reply.empty(); ++attempt) {
        ::sendto(probe, "TORVALINE1?", 11, 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
        char buffer[512];
        ssize_t n = ::recv(probe, buffer, sizeof buffer, 0);
        // A timeout gives -1 and leaves the reply empty, which keeps the loop going.
        if (n > 0)
            reply.assign(buffer, static_cast<size_t>(n));
    }
    ::close(probe);
    // The reply is JSON that begins with the probe's own text as its magic, so a sender can tell
    // it from other traffic.
    EXPECT_EQ(reply.find("{\"magic\":\"TORVALINE1?\",\"name\":\""), 0u) << reply;
    EXPECT_NE(reply.find("\"address\":\"127.0.0.1\"}"), std::string::npos);
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
}

TEST(Headless, RestartWaitsForTheOldDaemonToLetGo)
{
    TempHome home;
    auto old_daemon = start_headless(home);
    std::string new_port = port_arg();
    // Started while the old daemon holds the lock; without --restart it would end at once, as a
    // second start does.
    DaemonProcess new_daemon({ "--headless", "--restart", "--port", new_port }, home.root() / "out");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(new_daemon.wait(0ms)) << "it waits instead of giving up";
    EXPECT_EQ(new_daemon.out().find("torvaline работает в фоне"), std::string::npos);

    // Both daemons share the folder, but this request must stop only the old one. The waiting one
    // still has to reach its notice below.
    run_daemon({ "--quit" }, home.root() / "out");
    EXPECT_EQ(old_daemon->wait(5s), std::optional<int>(0));
    ASSERT_TRUE(new_daemon.wait_for_output("torvaline работает в фоне", 10s)) << new_daemon.err();
    EXPECT_EQ(read_text(home.config() / "daemon.lock"), std::to_string(new_daemon.pid()) + "\n");
    // The port is stored once the old daemon has let go, so its last save cannot undo it.
    EXPECT_NE(read_text(home.config() / "daemon.toml").find("api_port = " + new_port + "\n"), std::string::npos);
    new_daemon.signal(SIGTERM);
    EXPECT_EQ(new_daemon.wait(5s), std::optional<int>(0));
}

TEST(Headless, LockLinkIsNotFollowedAndStaleSideFilesAreRemoved)
{
    TempHome home;
    std::filesystem::create_directories(home.config());
    auto victim = home.root() / "victim";
    trv::test::write_text(victim, "victim");
    std::filesystem::create_symlink(victim, home.config() / "daemon.lock");
    // Side files of configurations written by earlier processes that were killed before their rename.
    trv::test::write_text(home.config() / "daemon.tmp.999999", "api_token = \"old\"\n");
    trv::test::write_text(home.config() / "daemon.tmp.1", "api_token = \"older\"\n");

    // Reaching the notice shows that a link in place of the lock file does not stop the start
    // either.
    auto daemon = start_headless(home);
    // Had the daemon opened the lock through the link, its pid would now stand in this file.
    EXPECT_EQ(read_text(victim), "victim");
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.tmp.999999"));
    EXPECT_FALSE(std::filesystem::exists(home.config() / "daemon.tmp.1"));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
}

// The running daemon would write its own copy of the file back at its next save, restoring the old
// password hash and port: so the options refuse to change the file under it.
TEST(Headless, PortAndPasswordResetAreRefusedWhileADaemonRuns)
{
    TempHome home;
    auto daemon = start_headless(home);
    std::string before = read_text(home.config() / "daemon.toml");
    // Each case would change the file: a reset alone, a new port with a one-shot command, and a
    // reset combined with a normal start.
    for (std::vector<std::string> args : { std::vector<std::string> { "--reset-password" }, { "--port", "5000", "--print-config" },
             { "--reset-password", "--headless" } }) {
        SCOPED_TRACE(args[0] + " " + args.back());
        auto refused = run_daemon(args, home.root() / "out");
        EXPECT_EQ(refused.status, 1);
        // Empty output shows that --print-config is not carried out either: the refusal comes
        // before any other work.
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("trv-daemon уже работает (pid " + std::to_string(daemon->pid())
                      + "); --port и --reset-password действуют только при остановленном демоне, ничего не изменено."),
            std::string::npos)
            << refused.err;
        EXPECT_EQ(read_text(home.config() / "daemon.toml"), before);
    }
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));

    // The same option works once the daemon has stopped, so the refusal depends on the running
    // process and not on leftover files.
    auto reset = run_daemon({ "--reset-password", "--print-config" }, home.root() / "out");
    EXPECT_EQ(reset.status, 0);
    EXPECT_NE(read_text(home.config() / "daemon.toml"), before);
}

TEST(Headless, RaisesTheDescriptorLimitToItsHardLimit)
{
    TempHome home;
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    rlimit lowered = own;
    // The soft limit may not exceed the hard one, so 256 is used only where the hard limit allows
    // it; with a hard limit of 100 it would be 100.
    lowered.rlim_cur = std::min<rlim_t>(256, own.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // A child inherits the limits in force when it starts, so the daemon begins with the lowered
    // value. The test's own limit is put back right after.
    auto daemon = start_headless(home);
    ::setrlimit(RLIMIT_NOFILE, &own);

    std::string limits = read_text("/proc/" + std::to_string(daemon->pid()) + "/limits");
    auto line = limits.substr(limits.find("Max open files"));
    std::istringstream fields(line.substr(std::string_view("Max open files").size()));
    std::string soft, hard;
    // After the label the line holds the soft limit, then the hard limit, parted by blanks.
    fields >> soft >> hard;
    EXPECT_EQ(soft, hard) << line.substr(0, line.find('\n'));
    // The kernel writes an infinite limit as a word, not a number. The hard limit must be
    // unchanged: only the soft one is raised.
    EXPECT_EQ(hard, own.rlim_max == RLIM_INFINITY ? "unlimited" : std::to_string(own.rlim_max));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(5s), std::optional<int>(0));
}
