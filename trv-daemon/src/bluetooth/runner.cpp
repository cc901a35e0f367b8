#include "bluetooth/runner.hpp"

#include "bluetooth/lib/bluetooth_parse.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

// What a finished child left behind, both streams decoded with U+FFFD for invalid bytes.
struct CommandOutput {
    std::string stdout_text;
    bool success = false;
    std::string stderr_text;
};

std::string no_answer(Language lang) { return tr(lang, "bluetoothctl не ответил", "bluetoothctl did not answer"); }

// Runs the tool to its end or its deadline. A failure is the start failure ("bluetoothctl: {}" from
// run_process) or, for a killed or unreapable child, "did not answer" with its output discarded.
Result<CommandOutput> run_with_deadline(RunOptions options, Language lang)
{
    options.max_output = k_tool_output_cap;
    auto run = TRY(run_process(options));
    if (run.timed_out)
        return make_error(no_answer(lang));
    return CommandOutput { utf8_lossy(run.out), run.exit_code == 0, utf8_lossy(run.err) };
}

// The last line of the trimmed text, without a trailing carriage return.
std::string last_line(std::string_view text)
{
    auto lines = split_lines(trim(text));
    return lines.empty() ? std::string() : std::string(lines.back());
}

}  // namespace

Result<std::string> run_bluetoothctl(Language lang, const std::vector<std::string>& args)
{
    auto output = TRY(run_with_deadline({ .program = "bluetoothctl", .args = args, .deadline = k_bluetoothctl_deadline }, lang));
    if (output.success)
        return std::move(output.stdout_text);
    for (const std::string* stream : { &output.stderr_text, &output.stdout_text }) {
        if (auto line = last_line(*stream); !line.empty())
            return make_error(line);
    }
    return make_error(no_answer(lang));
}

Result<std::string> run_bluetoothctl_script(
    const std::vector<std::string>& lines, Language lang, std::chrono::seconds timeout)
{
    std::string input;
    for (const auto& line : lines)
        input += line + "\n";
    input += "quit\n";
    auto output = TRY(run_with_deadline(
        { .program = "bluetoothctl", .args = {}, .deadline = timeout, .input = std::move(input) }, lang));
    if (output.success || !trim(output.stdout_text).empty())
        return std::move(output.stdout_text);
    if (trim(output.stderr_text).empty())
        return make_error(tr(lang, "bluetoothctl: нет ответа", "bluetoothctl: no answer"));
    return make_error(last_line(output.stderr_text));
}

std::optional<std::string> run_upower(const std::vector<std::string>& args)
{
    auto output = run_with_deadline({ .program = "upower", .args = args, .deadline = k_upower_deadline }, Language::Russian);
    if (!output.ok() || !output->success)
        return std::nullopt;
    return std::move(output->stdout_text);
}

}  // namespace trv
