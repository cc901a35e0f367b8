#include "install/install.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/version.hpp"

#include <sys/utsname.h>

namespace trv {

namespace {

std::string machine_name()
{
    utsname names {};
    if (::uname(&names) != 0)
        return "";
    return names.machine;
}

nlohmann::json install_job_json(const std::optional<InstallJob>& job)
{
    InstallJob shown = job.value_or(InstallJob {});
    auto optional_text = [](const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nlohmann::json(); };
    return nlohmann::json {
        { "id", shown.id },
        { "name", shown.name },
        { "running", shown.running },
        { "lines", shown.lines },
        { "error", optional_text(shown.error) },
        { "done", optional_text(shown.done) },
        { "started_ms", shown.started_ms },
    };
}

HttpReply install_status_route(const RouteArgs& args)
{
    // FIXME: list the components with their detected state once the installer is built.
    nlohmann::json status {
        { "components", nlohmann::json::array() },
        { "platform", k_platform },
        { "arch", machine_name() },
    };
    status["job"] = install_job_json(install_job_snapshot(*args.state.install));
    return respond_json_value(200, status);
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/install/status", Access::Token, install_status_route },
    { Method::Post, "/api/v1/install", Access::Token, feature_unavailable },
};

}  // namespace

RouteTable install_routes() { return k_routes; }

}  // namespace trv
