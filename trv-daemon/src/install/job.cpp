/*
 * Carries out one install request. VIIPER is installed as soon as its id is met, while package ids
 * are collected and handed to the package manager in a single command afterwards. The first
 * failure is logged and ends the job, so a failed VIIPER install means no package is tried.
 */
#include "install/job.hpp"

#include "install/lib/components.hpp"
#include "install/privileged.hpp"
#include "install/viiper_download.hpp"
#include "trv/process.hpp"
#include "trv/systemd_user.hpp"
#include "trv/version.hpp"

#include <algorithm>

namespace trv {

namespace {

// The first manager found on PATH wins. The pointer refers to a static table, so it stays valid
// after the return.
const PackageManager* find_package_manager()
{
    for (const auto& manager : package_managers()) {
        if (command_exists(std::string(manager.program)))
            return &manager;
    }
    return nullptr;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string out;
    for (const auto& word : words)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

Result<void> install_packages(const std::vector<std::string>& packages, const SecretText& password, InstallPart& job)
{
    const PackageManager* manager = find_package_manager();
    if (!manager)
        return make_error("Не найден пакетный менеджер. Установите компоненты вручную.");
    install_log_push(job, "Пакетный менеджер: " + std::string(manager->label));
    std::string program(manager->program);
    auto args = package_install_args(*manager, packages);
    install_log_push(job, "$ " + program + " " + joined(args));
    return run_privileged(program, args, password, job);
}

}  // namespace

Result<void> install_components(const InstallRequest& request, InstallPart& job, EventLog& log)
{
    install_log_push(job, "Torvaline " + std::string(k_version) + " · установка");
    std::vector<std::string> packages;
    // For the ids grim, viiper, wtype, VIIPER is installed first and then grim and wtype together.
    // An unknown id is only logged and does not stop the others.
    for (const auto& id : request.ids) {
        if (is_package_component(id)) {
            packages.push_back(id);
        } else if (id == "viiper") {
            auto installed = install_viiper(request.viiper_source, job, log);
            if (!installed) {
                install_log_error(job, "VIIPER: " + installed.error());
                return make_error(installed.error());
            }
        } else {
            install_log_push(job, "Неизвестный компонент: " + id);
        }
    }
    if (!packages.empty()) {
        auto installed = install_packages(packages, request.sudo_password, job);
        if (!installed) {
            install_log_error(job, "пакеты: " + installed.error());
            return make_error(installed.error());
        }
        // The user service comes with the package, so it is enabled only after the package manager
        // has succeeded.
        if (std::find(packages.begin(), packages.end(), "ydotool") != packages.end()) {
            install_log_push(job, "$ systemctl --user enable --now ydotool.service");
            enable_ydotool_service();
        }
    }
    install_log_push(job, "Готово. Перезапустите VIIPER, если он уже был запущен.");
    // Taken only after the last log push, which locks the same mutex. Setting the final text here
    // keeps finish_install_job from filling in its default.
    std::lock_guard lock(job.mutex);
    if (job.job)
        job.job->done = "Установка завершена";
    return {};
}

}  // namespace trv
