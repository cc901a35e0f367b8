#include "trv/shell.hpp"

#include "trv/process.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

std::string first_line(const std::string& bytes)
{
    std::string text = utf8_lossy(bytes);
    auto lines = split_lines(text);
    return lines.empty() ? std::string() : trim_copy(lines.front());
}

// The launchers start the application with their own output pipes, so waiting for end of file would
// wait for the application to exit.
Result<std::string> run_launcher(const std::string& tool, const std::string& target)
{
    return run_capture(RunOptions {
        .program = tool,
        .args = { target },
        .max_output = k_shell_output_limit,
        .read_until = ReadUntil::ChildExit,
    });
}

}  // namespace

Result<std::string> run_shell(const std::string& command, std::chrono::milliseconds deadline)
{
    auto output = run_process(RunOptions {
        .program = "sh",
        .args = { "-lc", command },
        .deadline = deadline,
        .max_output = k_shell_output_limit,
        .read_until = ReadUntil::ChildExit,
        .at_deadline = AtDeadline::LeaveRunning,
    });
    if (!output.ok())
        return output.take_error();
    if (output->timed_out)
        return make_error("sh: нет ответа за " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) + " с");
    if (output->exit_code == 0) {
        std::string line = first_line(output->out);
        return line.empty() ? std::string("ok") : line;
    }
    std::string line = first_line(output->err);
    if (line.empty())
        return make_error("код " + std::to_string(output->exit_code));
    return make_error(line);
}

Result<void> launch_target(const std::string& target)
{
    if (target.starts_with("-"))
        return make_error("Недопустимое имя приложения");
    if (run_launcher("gtk-launch", target).ok())
        return {};
    auto opened = run_launcher("xdg-open", target);
    if (!opened.ok())
        return opened.take_error();
    return {};
}

}  // namespace trv
