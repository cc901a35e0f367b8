/*
 * Checks how prepare_vkms sets the vkms module to load at boot: which root command it picks, what
 * that command gets on its input, which text comes back and what the two files under /etc hold.
 * Fake sudo and pkexec programs run the real boot script in a private mount namespace and copy its
 * results to a temporary folder, where the test reads them. The main test runs a table of cases;
 * the last one checks that no tool is run when the module cannot be loaded.
 */
#include "monitor/vkms_boot.hpp"

#include "../desktop_tools.hpp"
#include "test_support.hpp"
#include "trv/process.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// A root runner (sudo or pkexec): records its input when asked for a password, then runs the script (its
// last argument) in a private mount namespace whose two /etc folders are empty memory file systems, and
// copies what the script wrote into `out`. The real /etc is never written: a failed mount stops it first.
std::string root_runner(const std::filesystem::path& out, const std::string& refusal = "")
{
    std::string o = out.string();
    // The refusal answers only sudo -n and exits before anything is mounted. The empty for loop
    // leaves the last argument in $script; the word "runner" fills $0 of the inner shell, so the
    // script arrives as $1. The -e option ends that shell at the first failed command, which is
    // what keeps a failed mount from reaching the script.
    return (refusal.empty() ? "" : "if [ \"$1\" = -n ]; then " + refusal + "; fi\n")
        + "if [ \"$1\" = -S ]; then /bin/cat > '" + o + "/stdin'; fi\n"
          "for script; do :; done\n"
          "exec /usr/bin/unshare -m /bin/sh -e -c '/bin/mount -t tmpfs none /etc/modules-load.d; "
          "/bin/mount -t tmpfs none /etc/modprobe.d; PATH=/usr/bin:/bin /bin/sh -c \"$1\"; "
          "/bin/cp /etc/modules-load.d/torvaline.conf "
        + o + "/modules-load; /bin/cp /etc/modprobe.d/torvaline.conf " + o + "/modprobe' runner \"$script\"";
}

// Tries one of the mounts that root_runner needs, since an ordinary user is often not allowed to
// make it. The mount lives in its own namespace and vanishes with the process.
bool mount_namespaces_work()
{
    auto run = run_process({ .program = "unshare", .args = { "-m", "mount", "-t", "tmpfs", "none", "/etc/modprobe.d" } });
    return run.ok() && run->exit_code == 0;
}

std::string file_text(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(path, error) ? test::read_text(path) : "<none>";
}

struct BootCase {
    const char* name;
    std::string password;
    std::map<std::string, std::string> tools;  // besides the root runners
    bool sudo_runs = true;
    bool pkexec_runs = false;
    std::string outcome;  // "ok:" + success text, or the error text
    std::string call;     // the command that wrote (or failed to write) the files
    std::string stdin_text = "<none>";
};

TEST(PrepareVkms, WritesBothBootFilesThroughTheRightRootCommand)
{
    if (!mount_namespaces_work())
        GTEST_SKIP() << "no private mount namespaces here";
    const std::string script = k_vkms_boot_script;
    // The two spaces after -p are an empty prompt argument in the recorded call. The password
    // reaches sudo as one line, so the expected input is "pw" with a newline.
    const BootCase cases[] = {
        { .name = "typed password on sudo's input", .password = "pw", .outcome = "ok:vkms загружен и включён в автозагрузку",
            .call = "sudo -S -p  sh -c " + script, .stdin_text = "pw\n" },
        { .name = "no password: pkexec", .pkexec_runs = true, .outcome = "ok:vkms загружен и включён в автозагрузку",
            .call = "pkexec sh -c " + script },
        { .name = "no password, no pkexec: sudo -n says why", .outcome = "sudo: a password is required", .call = "sudo -n sh -c " + script },
        { .name = "a silent refusal gets the fixed text", .tools = { { "quiet", "" } },
            .outcome = "не удалось записать автозагрузку vkms: нужен root", .call = "sudo -n sh -c " + script },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto out = home.root() / "written";
        std::filesystem::create_directories(out);
        // "quiet" is a mark on the row, not a program: it makes the fake sudo fail without a
        // message, so the fixed text has to fill in for the missing reason.
        bool quiet = c.tools.contains("quiet");
        test::FakeTools tools(home);
        tools.add("sudo", root_runner(out, quiet ? "exit 1" : "echo 'sudo: a password is required' >&2; exit 1"));
        if (c.pkexec_runs)
            tools.add("pkexec", root_runner(out));
        auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
        auto module = home.root() / "vkms";
        test::write_text(module, "");  // loaded: load_vkms succeeds at once
        auto prepared = prepare_vkms(*part, c.password, VkmsSystem { .module_dir = module });
        EXPECT_EQ(prepared.ok() ? "ok:" + prepared.value() : prepared.error(), c.outcome);
        auto calls = tools.calls();
        EXPECT_NE(std::find(calls.begin(), calls.end(), c.call), calls.end()) << testing::PrintToString(calls);
        // Searching for an empty password would match at position 0 of each call and fail the
        // test, so those rows look for a byte that no command contains.
        for (const auto& call : calls)
            EXPECT_EQ(call.find(c.password.empty() ? "\x01" : c.password), std::string::npos) << "the password is never an argument";
        EXPECT_EQ(file_text(out / "stdin"), c.stdin_text);
        bool wrote = c.outcome.starts_with("ok:");
        EXPECT_EQ(file_text(out / "modules-load"), wrote ? "vkms\n" : "<none>");
        EXPECT_EQ(file_text(out / "modprobe"), wrote ? "options vkms num_outputs=1\n" : "<none>");
    }
}

TEST(PrepareVkms, WritesNothingWhenTheModuleCannotLoad)
{
    test::TempHome home;
    test::FakeTools tools(home, { { "sudo", "exit 0" }, { "modprobe", "exit 1" } });
    auto part = make_monitor_part(std::make_shared<EventLog>(home.data() / "daemon.log"));
    // The folder is not created and available answers false, so the module counts as neither
    // loaded nor loadable.
    VkmsSystem system { .module_dir = home.root() / "vkms", .available = [] { return false; }, .virtual_machine = [] { return std::string(); } };
    auto prepared = prepare_vkms(*part, "pw", system);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error(), "в ядре нет модуля vkms: установите linux-modules-extra для своего ядра и повторите");
    // The fake sudo would have succeeded, so the empty record proves that prepare_vkms gave up
    // before asking for root.
    EXPECT_TRUE(tools.calls().empty());
}

}  // namespace
}  // namespace trv
