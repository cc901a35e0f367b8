#include "monitor/vkms_boot.hpp"

#include "trv/text.hpp"

#include <algorithm>

namespace trv {

namespace {

// sudo answers at once or fails; pkexec waits while the user reads the desktop's prompt.
constexpr std::chrono::milliseconds k_sudo_deadline { 30'000 };
constexpr std::chrono::milliseconds k_pkexec_deadline { 120'000 };

}  // namespace

RunOptions vkms_boot_command(const std::string& password, bool pkexec_installed)
{
    if (!password.empty()) {
        // The empty prompt keeps sudo from printing anything before it reads the password line.
        return RunOptions { .program = "sudo", .args = { "-S", "-p", "", "sh", "-c", k_vkms_boot_script },
            .deadline = k_sudo_deadline, .input = password + "\n" };
    }
    if (pkexec_installed)
        return RunOptions { .program = "pkexec", .args = { "sh", "-c", k_vkms_boot_script }, .deadline = k_pkexec_deadline };
    return RunOptions { .program = "sudo", .args = { "-n", "sh", "-c", k_vkms_boot_script }, .deadline = k_sudo_deadline };
}

Result<std::string> prepare_vkms(MonitorPart& monitor, const std::string& password, const VkmsSystem& system)
{
    TRY_VOID(load_vkms(password, system));
    RunOptions command = vkms_boot_command(password, which("pkexec").has_value());
    auto run = run_process(command);
    if (command.input)
        std::fill(command.input->begin(), command.input->end(), '\0');  // the password's copy
    if (!run.ok())
        return run.take_error();
    if (run->exit_code != 0 || run->timed_out) {
        std::string error = trim_copy(utf8_lossy(run->err));
        if (error.empty())
            error = "не удалось записать автозагрузку vkms: нужен root";
        return make_error(std::move(error));
    }
    refresh_screen_environment(monitor);
    return std::string("vkms загружен и включён в автозагрузку");
}

}  // namespace trv
