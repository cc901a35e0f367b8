/*
 * Answers two install endpoints: a GET that reports the components together with the current job,
 * and a POST that turns a JSON body into an install request and starts a job. The POST replies
 * with the job's id, and the job's progress then shows up in the GET. Both routes require token
 * access.
 */
#include "install/detect.hpp"
#include "install/install.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

nlohmann::json job_status_json(const std::optional<InstallJob>& job)
{
    // With no job, a default InstallJob supplies the values, so the reply has the same keys either
    // way; an absent error or done text becomes JSON null.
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
    auto job = install_job_snapshot(*args.state.install);
    nlohmann::json status = component_status();
    status["job"] = job_status_json(job);
    return respond_json_value(200, status);
}

// The password leaves the request only as a SecretText; the body text and the parsed value that held
// it are wiped here.
Result<InstallRequest> read_install_request(HttpRequest& request)
{
    std::string bytes;
    if (request.read_body_bytes)
        bytes = TRY(request.read_body_bytes(k_max_json_body));
    auto body = parse_json_body(bytes);
    // Wiped before the parse result is looked at, so a body that fails to parse does not stay in
    // this buffer either.
    wipe(bytes);
    if (!body)
        return make_error(body.error());
    InstallRequest install;
    // A body of another shape is no error here: it gives a request without ids, which
    // install_route refuses with 400.
    if (body->is_object()) {
        auto components = body->find("components");
        if (components != body->end() && components->is_array()) {
            for (const auto& item : *components) {
                // Other items are skipped, so ["a", 5] asks for "a" alone.
                if (item.is_string())
                    install.ids.push_back(item.get<std::string>());
            }
        }
        auto password = body->find("sudo_password");
        if (password != body->end() && password->is_string()) {
            // A reference, so that the wipe below reaches the string inside the parsed JSON and
            // not a copy.
            auto& text = password->get_ref<std::string&>();
            install.sudo_password = SecretText(text);
            wipe(text);
        }
    }
    return install;
}

HttpReply install_route(const RouteArgs& args)
{
    auto request = read_install_request(args.request);
    if (!request)
        return respond_error(400, request.error());
    if (request->ids.empty())
        return respond_error(400, "Не выбрано ни одного компонента");
    // The source comes from the daemon's own configuration; the request body cannot choose it.
    request->viiper_source = config_snapshot(*args.state.config).viiper.source;
    auto id = start_install_job(args.state, std::move(*request), std::string(k_install_api_job_name));
    if (!id)
        return respond_error(409, "Уже выполняется другая операция");
    return respond_json_value(200, { { "job_id", *id } });
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/install/status", Access::Token, install_status_route },
    { Method::Post, "/api/v1/install", Access::Token, install_route },
};

}  // namespace

RouteTable install_routes() { return k_routes; }

}  // namespace trv
