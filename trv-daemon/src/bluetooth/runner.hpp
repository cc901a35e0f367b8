// Runs bluetoothctl and upower with a deadline and turns what happened into their output or a failure
// text in the user's language. Stateless; any number of runs may proceed at once from any threads.
#pragma once

#include "trv/i18n.hpp"
#include "trv/result.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trv {

constexpr std::chrono::seconds k_bluetoothctl_deadline { 32 };
constexpr std::chrono::seconds k_upower_deadline { 3 };
// Output kept of each stream of a run; the adapter listing and device details are a few KiB.
constexpr size_t k_tool_output_cap = 1024 * 1024;

// One bluetoothctl command given as arguments; its output, untrimmed, when it exits 0.
Result<std::string> run_bluetoothctl(Language lang, const std::vector<std::string>& args);
// bluetoothctl fed the command lines (and "quit") on its standard input; its output also when it exits
// non-zero, as long as it printed something.
Result<std::string> run_bluetoothctl_script(
    const std::vector<std::string>& lines, Language lang, std::chrono::seconds timeout);
// upower's output when it exits 0 within 3 s; nothing in every other case.
std::optional<std::string> run_upower(const std::vector<std::string>& args);

}  // namespace trv
