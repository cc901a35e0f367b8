/*
 * Runs real child processes to check how they are started, fed, stopped and reaped. run_capture
 * waits for the tool and returns its trimmed output or an error text; spawn returns a child object
 * whose pipes are read before wait is called; spawn_command leaves the child to run by itself.
 * TempHome supplies small shell scripts as tools, and reaped tells whether a pid is gone for good.
 * One test changes PATH and the working folder of the whole process, so these tests must not share
 * a process with others running at the same time.
 */
#include "test_support.hpp"

#include "trv/process.hpp"

#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace trv;
using namespace std::chrono_literals;
using trv::test::TempHome;

namespace {

// True once the child is gone and reaped: waiting for it then fails with ECHILD and no signal reaches it.
bool reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD && ::kill(pid, 0) < 0; }

// Reads to the end of file, which a pipe reports only when the last copy of its write end is
// closed. A read error ends the loop in the same way, and the text so far is returned.
std::string read_all(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

}  // namespace

TEST(RunCapture, OutputsAndErrorTexts)
{
    TempHome home;
    home.add_tool("ok-tool", "printf '\\n  word \\n'; echo \"$@\" > \"$HOME/args\"");
    home.add_tool("quiet-fail", "echo out-only; exit 1");
    home.add_tool("err-fail", "printf '  broken \\n' >&2; exit 2");
    home.add_tool("killed", "kill -9 $$");
    home.add_tool("silent", "exit 0");

    auto ok = run_capture("ok-tool", { "a b", "$HOME;rm -rf /" });
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(*ok, "word");
    // Arguments reach the tool as given, never through a shell.
    EXPECT_EQ(trv::test::read_text(home.root() / "args"), "a b $HOME;rm -rf /\n");

    // The tool's standard error, trimmed, becomes the error text. When it is empty, the name and
    // exit code stand in, and what the tool printed to standard output is not used. Death by a
    // signal counts as code -1.
    EXPECT_EQ(run_capture("quiet-fail", {}).error(), "quiet-fail: код 1");
    EXPECT_EQ(run_capture("err-fail", {}).error(), "broken");
    EXPECT_EQ(run_capture("killed", {}).error(), "killed: код -1");
    EXPECT_EQ(*run_capture("silent", {}), "");
    EXPECT_EQ(run_capture("no-such-tool-here", {}).error(), "no-such-tool-here: No such file or directory (os error 2)");
}

TEST(RunCapture, DeadlineKillsHungTool)
{
    TempHome home;
    // exec puts sleep in the shell's place, so a kill hits the process that holds the output. A
    // sleep running as the shell's child could outlive it and keep the pipe open.
    home.add_tool("hang", "exec sleep 30");
    auto start = std::chrono::steady_clock::now();
    auto result = run_capture(RunOptions { .program = "hang", .deadline = std::chrono::milliseconds(300) });
    EXPECT_FALSE(result.ok());
    // 5 s leaves a slow machine room above the 300 ms deadline, yet is far below the 30 s sleep,
    // so only a kill can meet it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Which, SkipsEmptyEntriesFoldersAndUsesTheFirstMatch)
{
    TempHome home;
    auto plain = home.root() / "plain";
    trv::test::write_text(plain / "tool", "#!/bin/sh\necho from-working-folder\n");
    ::chmod((plain / "tool").c_str(), 0755);
    trv::test::write_text(home.root() / "second" / "tool", "#!/bin/sh\n");
    // This tool is a folder, so the search must go past it although the name matches.
    std::filesystem::create_directories(home.root() / "dir" / "tool");
    // Saved here and put back at the end. The checks in between are EXPECT, which does not leave
    // the test early, so the restoring line is reached.
    auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(plain);
    // The working folder holds a "tool", but an empty entry never stands for it.
    ::setenv("PATH", ((home.root() / "dir").string() + "::" + "/nonexistent").c_str(), 1);
    EXPECT_FALSE(which("tool"));
    EXPECT_FALSE(run_capture("tool", {}).ok());
    ::setenv("PATH", (":" + (home.root() / "dir").string() + ":" + (home.root() / "second").string() + ":" + plain.string()).c_str(), 1);
    // Three entries are passed over or come too late: the empty one, the folder in dir, and plain,
    // which has a real tool but stands after second.
    EXPECT_EQ(which("tool"), std::optional<std::string>((home.root() / "second" / "tool").string()));
    std::filesystem::current_path(cwd);
}

TEST(Spawn, PipesAndNullStreams)
{
    auto echo = spawn({ .program = "sh", .args = { "-c", "cat; echo done; echo oops >&2; exit 3" },
        .in = Stdio::Pipe, .out = Stdio::Pipe, .err = Stdio::Pipe });
    ASSERT_TRUE(echo.ok()) << echo.error();
    ASSERT_EQ(::write(echo->stdin_fd(), "hello\n", 6), 6);
    // cat runs until end of file, so without this close the read below would wait forever.
    echo->close_stdin();
    // Reading one stream to its end before the other works because the child writes only a few
    // bytes. If it filled the error pipe, it would stall while this read waits for its output to
    // close.
    EXPECT_EQ(read_all(echo->stdout_fd()), "hello\ndone\n");
    EXPECT_EQ(read_all(echo->stderr_fd()), "oops\n");
    EXPECT_EQ(echo->wait(), 3);
    // The first answer is the one that counts: the waitpid inside reaped would itself collect a
    // zombie, so a second call would hide a child that had been left unreaped.
    EXPECT_TRUE(reaped(echo->pid()));

    // Standard input on /dev/null: "cat" ends at once; no pipe is handed out for a null stream.
    auto quiet = spawn({ .program = "sh", .args = { "-c", "cat; echo done" }, .out = Stdio::Pipe });
    ASSERT_TRUE(quiet.ok()) << quiet.error();
    EXPECT_LT(quiet->stdin_fd(), 0);
    EXPECT_LT(quiet->stderr_fd(), 0);
    EXPECT_EQ(read_all(quiet->stdout_fd()), "done\n");
    EXPECT_EQ(quiet->wait(), 0);

    auto missing = spawn({ .program = "no-such-tool-here" });
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "no-such-tool-here: No such file or directory (os error 2)");
}

// Pipes are close-on-exec: a second child does not inherit the first one's input, so closing our end
// still gives the first child its end of file.
TEST(Spawn, AChildDoesNotHoldAnotherChildsPipe)
{
    // The deadline turns a leaked pipe into a failure and not a hang: cat would be killed and
    // timed_out would be true.
    auto reader = spawn({ .program = "cat", .in = Stdio::Pipe, .out = Stdio::Pipe, .deadline = 5s });
    ASSERT_TRUE(reader.ok()) << reader.error();
    // Started while reader's input pipe is open here, the moment when it could be inherited;
    // sleeping 30 s, it would hold the write end far beyond reader's deadline.
    auto bystander = spawn({ .program = "sleep", .args = { "30" } });
    ASSERT_TRUE(bystander.ok()) << bystander.error();
    reader->close_stdin();
    EXPECT_EQ(read_all(reader->stdout_fd()), "");
    EXPECT_EQ(reader->wait(), 0);
    EXPECT_FALSE(reader->timed_out());
}

TEST(Spawn, DeadlineKillsAndDropKillsAndReaps)
{
    auto start = std::chrono::steady_clock::now();
    auto hung = spawn({ .program = "sleep", .args = { "30" }, .deadline = 200ms });
    ASSERT_TRUE(hung.ok()) << hung.error();
    // A killed child has no exit code and gives -1; timed_out then tells that the deadline was the
    // cause.
    EXPECT_EQ(hung->wait(), -1);
    EXPECT_TRUE(hung->timed_out());
    EXPECT_TRUE(reaped(hung->pid()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // Declared outside the block because the child object is gone when reaped asks. Its destructor
    // has to kill the running process and also wait for it, or a zombie would remain.
    pid_t pid = -1;
    {
        auto dropped = spawn({ .program = "sleep", .args = { "30" }, .out = Stdio::Pipe });
        ASSERT_TRUE(dropped.ok()) << dropped.error();
        pid = dropped->pid();
        EXPECT_EQ(::kill(pid, 0), 0);
        EXPECT_FALSE(dropped->has_exited());
    }
    EXPECT_TRUE(reaped(pid));
}

TEST(Spawn, ADetachedChildRunsOnAndIsReapedInTheBackground)
{
    auto pid = spawn_command("sh", { "-c", "sleep 0.2" });
    ASSERT_TRUE(pid.ok()) << pid.error();
    EXPECT_EQ(::kill(*pid, 0), 0) << "still running after spawn_command returned";
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Signal 0 sends nothing and only asks whether the pid exists, which is still true of a
    // zombie. The loop therefore ends when the child has been collected in the background, or
    // after 10 s.
    while (::kill(*pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(::kill(*pid, 0), 0) << "a zombie would still take signals";
}

TEST(ChildSlot, KillStreamChildEndsAndReapsTheChildAndLeavesTheSlotEmpty)
{
    ChildSlot slot;
    auto child = spawn({ .program = "sleep", .args = { "30" } });
    ASSERT_TRUE(child.ok()) << child.error();
    // Copied before the child moves into the slot, since kill_stream_child empties the slot and
    // the check still needs the pid.
    pid_t pid = child->pid();
    slot.child.emplace(std::move(*child));
    kill_stream_child(slot);
    EXPECT_FALSE(slot.child.has_value());
    EXPECT_TRUE(reaped(pid));
    kill_stream_child(slot);  // an empty slot: nothing happens
    EXPECT_FALSE(slot.child.has_value());
}
