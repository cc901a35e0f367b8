/*
 * Serves the extra screen over HTTP: its status, start, stop and newest picture. The handlers keep
 * no state of their own; they work on the shared monitor part and, except for the picture, answer
 * with its status. A start passes through parsing, the session start and saving the settings, in
 * that order, so a failed start leaves the configuration alone.
 */
#include "monitor/monitor.hpp"
#include "monitor/screen_settings.hpp"
#include "monitor/session.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"

#include <nlohmann/json.hpp>

namespace trv {

// The new section is computed inside the callback from the configuration's current one. A failed
// save is just logged, because the screen is already running.
void remember_monitor_start(SharedState& state, const MonitorCfg& requested, const MonitorStatus& status)
{
    auto saved = change_config_and_save(*state.config,
        [&](DaemonConfig& config) { config.monitor = remembered_screen_settings(config.monitor, requested, status); });
    if (!saved.ok())
        state.log->log("warn", "Экран: настройки не сохранены: " + saved.error());
}

namespace {

HttpReply monitor_route(const RouteArgs& args) { return respond_record(monitor_status(*args.state.monitor)); }

HttpReply monitor_stop_route(const RouteArgs& args)
{
    monitor_stop(*args.state.monitor);
    return respond_record(monitor_status(*args.state.monitor));
}

HttpReply monitor_frame_route(const RouteArgs& args)
{
    auto jpeg = monitor_frame_snapshot(*args.state.monitor->frame_slot);
    // Answers 404 while there is no picture to give.
    if (!jpeg)
        return respond_error(404, "Кадр ещё не готов");
    HttpReply reply;
    reply.headers = { { "Content-Type", "image/jpeg" }, { "Cache-Control", "no-store, max-age=0" }, { "Access-Control-Allow-Origin", "*" } };
    reply.body = std::move(*jpeg);
    return reply;
}

// An unreadable body or field is the caller's error (400); a start that fails is 500.
HttpReply monitor_start_route(const RouteArgs& args)
{
    auto body = read_body(args.request, DuplicateKeys::Refuse);
    if (!body.ok())
        return respond_error(400, body.error());
    auto request = read_monitor_start(*body);
    if (!request.ok())
        return respond_error(400, "JSON: " + request.error());
    auto status = monitor_start(args.state, *request);
    if (!status.ok())
        return respond_error(500, status.error());
    remember_monitor_start(args.state, request->settings, *status);
    return respond_record(*status);
}

constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/monitor", Access::Token, monitor_route },
    { Method::Post, "/api/v1/monitor/start", Access::Token, monitor_start_route },
    { Method::Post, "/api/v1/monitor/stop", Access::Token, monitor_stop_route },
    { Method::Get, "/api/v1/monitor/frame", Access::Token, monitor_frame_route },
};

}  // namespace

RouteTable monitor_routes() { return k_routes; }

}  // namespace trv
