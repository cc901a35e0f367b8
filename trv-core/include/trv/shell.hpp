// The shell kind of an action and the desktop launchers: the only places a command runs through "sh",
// and where a started program may outlive the tool that started it. Any thread; each call waits on its own child.
#pragma once

#include "trv/result.hpp"

#include <chrono>
#include <string>

namespace trv {

constexpr std::chrono::milliseconds k_shell_deadline { 120'000 };
constexpr size_t k_shell_output_limit = 64 * 1024;  // bytes kept of each stream

// Runs `sh -lc command` until the shell exits (not until programs it left in the background do): the
// first line of its output, or "ok"; on failure the first line of its error output, or "код N". A shell
// still running at the deadline fails with "sh: нет ответа за 120 с" and is left to run.
Result<std::string> run_shell(const std::string& command, std::chrono::milliseconds deadline = k_shell_deadline);

// gtk-launch with the target, then xdg-open with it when that fails; each counts as done when the tool
// itself exits. A target beginning with "-" would be read as an option: "Недопустимое имя приложения".
Result<void> launch_target(const std::string& target);

}  // namespace trv
