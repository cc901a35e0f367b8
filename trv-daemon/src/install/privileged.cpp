/*
 * Runs a command with administrator rights by trying one route after another: directly, through
 * sudo with the given password, through pkexec, and through sudo with a desktop password box. A
 * route that gets as far as running usually settles the result; the exceptions are the direct
 * attempt and pkexec without a graphical agent, which pass on to the next. If no route is
 * available, the error spells out the command for the user to run by hand.
 */
#include "install/privileged.hpp"

#include "install/lib/components.hpp"
#include "trv/fd.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

// For the prefix -A, program pacman and arguments -S grim, the result is -A pacman -S grim. The
// tool's own options must come before the program, or they would be passed to it.
std::vector<std::string> prefixed(std::vector<std::string> prefix, const std::string& program, const std::vector<std::string>& args)
{
    prefix.push_back(program);
    prefix.insert(prefix.end(), args.begin(), args.end());
    return prefix;
}

// The words a failed run leaves: its standard error, else "<program>: код <n>".
std::string failure_text(const std::string& program, const RunOutput& run)
{
    std::string err = trim_copy(utf8_lossy(run.err));
    if (!err.empty())
        return err;
    // A timed-out run is reported as code -1, whatever exit code it holds.
    return program + ": код " + std::to_string(run.timed_out ? -1 : run.exit_code);
}

bool succeeded(const RunOutput& run) { return run.exit_code == 0 && !run.timed_out; }

// A run that could not start already reads "<program>: <system error>".
Result<void> outcome(const std::string& program, const Result<RunOutput>& run)
{
    if (!run.ok())
        return make_error(run.error());
    if (succeeded(*run))
        return {};
    return make_error(failure_text(program, *run));
}

// pkexec's words when no graphical authentication agent runs for this session.
bool no_graphical_agent(std::string_view err)
{
    std::string text = ascii_lower(err);
    auto has = [&](std::string_view word) { return text.find(word) != std::string::npos; };
    // The "no such device" wording is too general alone, so it counts only when the text also
    // mentions the terminal.
    return has("textual authentication agent") || (has("no such device or address") && (has("controlling terminal") || has("/dev/tty")));
}

// Writes the script under a fresh name (created exclusively, never following a link) in the private data
// folder, then renames it into place.
Result<std::filesystem::path> place_askpass_script()
{
    auto folder = data_dir();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return make_error(system_error_text(ec.value()));
    ::chmod(folder.c_str(), 0700);
    std::random_device random;
    auto temp = folder / ("askpass.sh." + std::to_string(random()) + ".tmp");
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (fd.get() < 0)
        return make_error(system_error_text(errno));
    std::string script = askpass_script();
    // A short write counts as a failure, since a truncated script must not be put in place.
    bool written = ::write(fd.get(), script.data(), script.size()) == static_cast<ssize_t>(script.size());
    // The result is kept because a write error can surface as late as the close.
    bool closed = fd.close();
    auto target = folder / "askpass.sh";
    // The mode is set again because the umask can clear bits from the one given to open. The
    // temporary file is in the same folder as the target, so the rename replaces an older script
    // in one step.
    if (!written || !closed || ::fchmodat(AT_FDCWD, temp.c_str(), 0700, 0) != 0 || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return make_error("askpass.sh не записан");
    }
    return target;
}

}  // namespace

// An empty optional means the question could not be asked: no sudo, no dialog program, or no
// script written. Otherwise it holds the result of the sudo run, which may itself be a failure.
std::optional<Result<void>> write_askpass(const std::string& program, const std::vector<std::string>& args, InstallPart& job)
{
    if (!command_exists("sudo") || (!command_exists("kdialog") && !command_exists("zenity")))
        return std::nullopt;
    auto script = place_askpass_script();
    if (!script)
        return std::nullopt;
    install_log_push(job, "Нужен пароль администратора — откроется окно запроса.");
    auto run = run_process({
        .program = "sudo",
        .args = prefixed({ "-A" }, program, args),
        .deadline = k_privileged_deadline,
        .env = { { "SUDO_ASKPASS", script->string() } },
    });
    // The script is needed only while sudo runs, so it is removed whatever the outcome.
    std::error_code ignored;
    std::filesystem::remove(*script, ignored);
    return outcome("sudo", run);
}

Result<void> run_privileged(const std::string& program, const std::vector<std::string>& args,
    const SecretText& password, InstallPart& job)
{
    // Enough when the daemon already has the rights the command needs. A failure here is not
    // reported, because the routes below try the same command again.
    auto direct = run_process({ .program = program, .args = args, .deadline = k_privileged_deadline });
    if (direct && succeeded(*direct))
        return {};

    if (!password.empty()) {
        // With -S, sudo reads the password from standard input, where the newline ends it. The
        // options are a named variable so that their copy of the password can be wiped after the
        // run.
        RunOptions options {
            .program = "sudo",
            .args = prefixed({ "-S", "-p", "" }, program, args),
            .deadline = k_privileged_deadline,
            .input = std::string(password.view()) + "\n",
        };
        auto run = run_process(options);
        wipe(*options.input);
        // A given password is decisive: if sudo fails, neither pkexec nor the password box is
        // tried.
        return outcome("sudo", run);
    }

    if (command_exists("pkexec")) {
        install_log_push(job, "Нужен пароль администратора — откроется системный запрос.");
        auto run = run_process({ .program = "pkexec", .args = prefixed({}, program, args), .deadline = k_privileged_deadline });
        if (!run)
            return make_error(run.error());
        if (succeeded(*run))
            return {};
        // Only a missing agent leads on to the password box. If the user dismisses the pkexec
        // dialog or the command itself fails, the error is returned without asking a second time.
        if (no_graphical_agent(run->err)) {
            if (auto asked = write_askpass(program, args, job))
                return std::move(*asked);
        }
        return make_error(failure_text("pkexec", *run));
    }

    if (auto asked = write_askpass(program, args, job))
        return std::move(*asked);
    return make_error(program + " требует root. Укажите пароль администратора на странице установки или выполните: sudo " + program + " " + [&] {
        std::string out;
        for (const auto& arg : args)
            out += (out.empty() ? "" : " ") + arg;
        return out;
    }());
}

}  // namespace trv
