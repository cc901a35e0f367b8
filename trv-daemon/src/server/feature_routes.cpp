/*
 * Answers the feature routes by turning shared subsystem state into HTTP replies. A handler
 * typically reads a record or snapshot from its part of SharedState and hands it to a respond_*
 * helper; the ones that stop or clear something act first and then answer. The deck routes work as
 * a pair: a view poll stamps a deadline into atomics, and the want route compares the clock with
 * it to tell the deck whether frames are needed. Where this code takes a subsystem mutex itself,
 * it holds it only for a lookup or a copy and builds the reply after release.
 */
#include "server/feature_routes.hpp"

#include "trv/json_list.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "trv/paths.hpp"
#include "trv/version.hpp"

#include <limits>
#include <sys/utsname.h>

namespace trv {

namespace {

// The doubled braces matter: nlohmann reads a list of key/value pairs as an object, while a single
// pair alone would become the array ["ok", true].
HttpReply ok_reply() { return respond_json_value(200, nlohmann::json { { "ok", true } }); }

std::string machine_name()
{
    // A failed uname gives an empty string, so the status reply still goes out with an "arch" key.
    utsname names {};
    if (::uname(&names) != 0)
        return "";
    return names.machine;
}

nlohmann::json install_job_json(const std::optional<InstallJob>& job)
{
    // Without a job the default-constructed one is shown, so clients find the same keys either
    // way. An absent error or done text becomes JSON null, which stays distinct from an empty
    // string.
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

}  // namespace

HttpReply feature_unavailable() { return respond_error(503, k_feature_unavailable); }

HttpReply deck_view_route(SharedState& state)
{
    uint64_t now = now_ms();
    // Saturates instead of wrapping, since a wrapped sum would be a deadline already past.
    // Normally a poll at 1000000 ms sets 1008000, and each further poll moves it on.
    uint64_t until = now > std::numeric_limits<uint64_t>::max() - k_deck_watch_ms ? std::numeric_limits<uint64_t>::max()
                                                                                   : now + k_deck_watch_ms;
    state.deck->watch_until.store(until, std::memory_order_relaxed);
    state.deck->watch_set.store(true, std::memory_order_relaxed);
    return respond_record(deck_view_snapshot(*state.deck));
}

HttpReply deck_want_route(SharedState& state)
{
    // Until the first view poll the flag is false, so the deadline is not even read. The
    // comparison is strict: with a deadline of 1008000, 1007999 still wants frames and 1008000
    // does not.
    bool want = state.deck->watch_set.load(std::memory_order_relaxed)
        && now_ms() < state.deck->watch_until.load(std::memory_order_relaxed);
    JsonWriter writer;
    writer.begin_object().field("fps", uint32_t { 60 }).field("want", want).end_object();
    return respond_json(writer.take());
}

HttpReply deck_frame_route(SharedState& state)
{
    auto frame = deck_frame_snapshot(*state.deck);
    if (!frame)
        return respond_error(404, "дека ещё не присылала кадров");
    return respond_bytes("image/jpeg", std::move(*frame));
}

HttpReply pads_route(SharedState& state) { return respond_list(list_pads(*state.viiper)); }

HttpReply pad_feedback_route(SharedState& state, std::string_view pad_id)
{
    bool known = false;
    {
        // The lock covers just the lookup; the answer depends on the copied bool, so no reply is
        // built while other users of the pads wait.
        std::lock_guard lock(state.viiper->pads_mutex);
        known = state.viiper->pads.contains(std::string(pad_id));
    }
    if (!known)
        return respond_error(404, "пад не найден");
    // The pads' own feedback state arrives with the pad lifecycle.
    return feature_unavailable();
}

HttpReply viiper_route(SharedState& state)
{
    return respond_record(viiper_status(*state.viiper, config_snapshot(*state.config)));
}

HttpReply audio_route(SharedState& state) { return respond_record(audio_tools(*state.audio)); }

HttpReply audio_stop_route(SharedState& state)
{
    // Restoring comes before the status is read, so the reply describes the tools after the stop.
    restore_audio_routing(*state.audio);
    return respond_record(audio_tools(*state.audio));
}

HttpReply media_route(SharedState& state) { return respond_record(player_metadata(*state.media)); }

HttpReply monitor_route(SharedState& state) { return respond_record(monitor_status(*state.monitor)); }

HttpReply monitor_stop_route(SharedState& state)
{
    monitor_stop(*state.monitor);
    return respond_record(monitor_status(*state.monitor));
}

HttpReply spectrum_route(SharedState& state)
{
    if (!config_snapshot(*state.config).audio.visualizer)
        return respond_record(idle_spectrum());
    // FIXME: start the capture and answer its levels once the spectrum analyser is built; until then the
    // switched-on visualiser sees the idle record too.
    return respond_record(idle_spectrum());
}

HttpReply bluetooth_route(SharedState&) { return respond_record(BluetoothStatus {}); }

HttpReply apps_route(SharedState&) { return respond_json("[]"); }

HttpReply notifications_route(SharedState& state, std::string_view query)
{
    auto after_id = query_int(query, "after_id");
    uint64_t since = query_int(query, "since").value_or(0);
    auto view = notifications_view(*state.notifications);
    std::vector<Notification> kept;
    for (auto& record : view.recent) {
        // A given after_id decides alone, even when it is 0, and since is then ignored. With
        // after_id=5, id 5 is dropped and id 6 kept, so a client can pass the last id it saw
        // without getting it twice.
        if (after_id ? record.id > *after_id : record.ts > since)
            kept.push_back(std::move(record));
    }
    return respond_list(kept);
}

HttpReply notifications_log_route(SharedState& state) { return respond_list(notification_snapshot(*state.notifications)); }

HttpReply notifications_test_route(SharedState& state)
{
    send_test_notification(*state.notifications);
    return ok_reply();
}

HttpReply notifications_clear_route(SharedState& state)
{
    notifications_clear(*state.notifications);
    return ok_reply();
}

HttpReply install_status_route(SharedState& state)
{
    std::optional<InstallJob> job;
    {
        // The job is copied under the mutex and turned into JSON later, which keeps its fields
        // consistent with each other without holding up the installer.
        std::lock_guard lock(state.install->mutex);
        job = state.install->job;
    }
    // FIXME: list the components with their detected state once the installer is built.
    nlohmann::json status {
        { "components", nlohmann::json::array() },
        { "platform", k_platform },
        { "arch", machine_name() },
    };
    status["job"] = install_job_json(job);
    return respond_json_value(200, status);
}

}  // namespace trv
