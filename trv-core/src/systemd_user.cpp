#include "trv/systemd_user.hpp"

#include "trv/files.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <cstdlib>
#include <vector>

namespace trv {

namespace {

// systemctl talks to a manager over its bus; a wedged manager must not hold the caller's thread.
constexpr std::chrono::milliseconds k_systemctl_deadline { 10'000 };

Result<RunOutput> systemctl(std::vector<std::string> args)
{
    return run_process({ .program = "systemctl", .args = std::move(args), .deadline = k_systemctl_deadline, .max_output = 64 * 1024 });
}

bool succeeded(const Result<RunOutput>& run) { return run.ok() && run->exit_code == 0 && !run->timed_out; }

// systemctl's own words for a failed run: its standard error, else the exit code.
std::string failure_text(const Result<RunOutput>& run)
{
    if (!run.ok())
        return run.error();
    if (run->timed_out)
        return "systemctl: нет ответа за 10 с";
    std::string err = trim_copy(utf8_lossy(run->err));
    return err.empty() ? "systemctl: код " + std::to_string(run->exit_code) : err;
}

}  // namespace

void enable_ydotool_service() { (void)systemctl({ "--user", "enable", "--now", "ydotool.service" }); }

bool user_manager_running() { return succeeded(systemctl({ "--user", "show-environment" })); }

void reload_user_units() { (void)systemctl({ "--user", "daemon-reload" }); }

bool user_unit_enabled(std::string_view unit)
{
    auto run = systemctl({ "--user", "is-enabled", std::string(unit) });
    return run.ok() && trim_copy(utf8_lossy(run->out)) == "enabled";
}

Result<void> enable_user_unit(std::string_view unit)
{
    auto run = systemctl({ "--user", "enable", std::string(unit) });
    if (succeeded(run))
        return {};
    return make_error(failure_text(run));
}

void disable_user_unit(std::string_view unit, bool stop)
{
    std::vector<std::string> args { "--user", "disable" };
    if (stop)
        args.emplace_back("--now");
    args.emplace_back(unit);
    (void)systemctl(std::move(args));
}

Result<void> restart_unit(std::string_view unit, bool user_unit)
{
    std::vector<std::string> args { "--no-block" };
    if (user_unit)
        args.emplace_back("--user");
    args.emplace_back("restart");
    args.emplace_back(unit);
    auto run = systemctl(std::move(args));
    if (!run.ok()) {
        // spawn's text already starts with "systemctl: ".
        return make_error(run.error());
    }
    if (succeeded(run))
        return {};
    return make_error("systemctl: " + failure_text(run));
}

std::optional<OwnUnit> unit_from_cgroup(std::string_view cgroup_text)
{
    for (std::string_view line : split_lines(cgroup_text)) {
        size_t first = line.find(':');
        size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view path = line.substr(second + 1);
        std::string_view last = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
        if (last.size() >= 8 && last.ends_with(".service")) {
            bool user = path.find("user.slice") != std::string_view::npos || path.find("user@") != std::string_view::npos;
            return OwnUnit { std::string(last), user };
        }
    }
    return std::nullopt;
}

std::optional<OwnUnit> own_service_unit()
{
    const char* invocation = std::getenv("INVOCATION_ID");
    if (!invocation || !*invocation)
        return std::nullopt;
    auto text = read_regular_file("/proc/self/cgroup", 1 << 20);
    if (!text.ok())
        return std::nullopt;
    return unit_from_cgroup(*text);
}

}  // namespace trv
