/*
 * Runs the page's requests to Home Assistant away from the UI thread. Most jobs copy the client
 * under the Home Assistant mutex, make their requests on that copy without the lock, and send back
 * a step that shows a toast. Connecting builds and checks a new client before replacing the
 * session, while the test and fetch jobs record their results in the shared state under the lock.
 * The brightness job also works with HaBrightnessSlots, staying alive until no newer value waits
 * for its entity.
 */
#include "ha/page/ha_model.hpp"
#include "ha/page/ha_page.hpp"

#include "gui/app.hpp"
#include "ha/ha.hpp"
#include "state.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

constexpr std::string_view k_not_configured = "Home Assistant не настроен";

// Empty when no connection has been set up, which callers must check. The copy stays usable if a
// reconnect replaces the shared client in the meantime.
std::optional<HaClient> client_copy(HaPart& ha)
{
    std::lock_guard lock(ha.mutex);
    return ha.state.client;
}

// The call on a copy of the client: the lock is held only for the copy, so the refresh thread, the API
// routes and the page's own copy never wait for Home Assistant to answer.
Result<void> call_unlocked(HaPart& ha, const HaCall& call)
{
    auto client = client_copy(ha);
    if (!client)
        return make_error(std::string(k_not_configured));
    auto reply = ha_call_service(*client, call);
    if (!reply.ok())
        return make_error(reply.error());
    return {};
}

// Joins a call's result with the text to show on success, giving toast_step a single value; on
// failure the call's own error text is kept.
Result<std::string> outcome(const Result<void>& result, std::string success)
{
    if (!result.ok())
        return make_error(result.error());
    return success;
}

// Puts the entity id into the call's data and leaves the target null; ha_brightness_job fills the
// target in afterwards.
HaCall entity_call(std::string domain, std::string service, const std::string& entity_id)
{
    return { .domain = std::move(domain), .service = std::move(service), .data = { { "entity_id", entity_id } }, .target = nullptr };
}

}  // namespace

void ha_connect_job(JobSender sender, std::shared_ptr<SharedState> state, std::string url, std::string token, Language lang)
{
    // The new client stays local until ha_check succeeds, so a wrong address or token ends in a
    // toast and leaves the present session and the stored settings as they were.
    HaClient client = ha_client_new(url, token);
    auto check = ha_check(client);
    if (!check.ok()) {
        sender.send(toast_step(make_error(check.error())));
        return;
    }
    // Taken before the Home Assistant lock, so the configuration is not being copied while that
    // lock is held.
    DaemonConfig snapshot = config_snapshot(*state->config);
    {
        std::lock_guard lock(state->ha->mutex);
        reset_ha_session(state->ha->state, snapshot, std::move(client), *check, snapshot.ha.favorites);
    }
    // The address is stored as typed (trimmed); the client keeps its own normalized copy. A failed write
    // is not reported and the change stays in memory: the connection works for this run either way.
    (void)change_config_and_save(*state->config, [&](DaemonConfig& config) {
        config.ha.url = url;
        config.ha.token = token;
    }, FailedSave::KeepChange);
    // The fields hold what was stored: they follow the stored connection again.
    sender.send([toast = toast_step(std::string(tr(lang, "home assistant подключён", "home assistant connected")))](
                    GuiApp& app) mutable {
        app.pages.ha.url.saved();
        app.pages.ha.token.saved();
        toast(app);
    });
}

void ha_test_job(JobSender sender, std::shared_ptr<SharedState> state, Language lang)
{
    HaPart& ha = *state->ha;
    auto client = client_copy(ha);
    if (!client) {
        sender.send(toast_step(make_error(tr(lang, "home assistant не настроен", "home assistant is not set up"))));
        return;
    }
    auto entities = ha_states(*client);
    // Read now because entities is moved into record_ha_refresh below, while the toast is chosen
    // only after that.
    bool answered = entities.ok();
    std::optional<Result<HaAreas>> areas;
    std::optional<Result<std::vector<HaView>>> dashboard;
    // When the states request fails, areas and dashboard stay empty and are not requested, which
    // spares two more requests to a server that did not answer. The failure itself is still
    // recorded.
    if (answered) {
        areas = ha_areas(*client);
        dashboard = fetch_ha_dashboard(*client);
    }
    // Declared outside the locked block so that the list handed back is let go after the mutex is
    // released. If this was its last owner, freeing a long list does not keep others waiting for
    // the lock.
    std::shared_ptr<const HaEntityList> replaced;
    {
        std::lock_guard lock(ha.mutex);
        replaced = record_ha_refresh(ha.state, std::move(entities), std::move(areas), std::move(dashboard));
    }
    if (answered)
        sender.send(toast_step(std::string(tr(lang, "home assistant отвечает", "home assistant answers"))));
    else
        sender.send(toast_step(make_error(tr(lang, "home assistant не отвечает", "home assistant does not answer"))));
}

void ha_fetch_job(std::shared_ptr<SharedState> state, HaClient client, std::shared_ptr<std::atomic<bool>> running)
{
    auto entities = ha_states(client);
    std::optional<Result<HaAreas>> areas;
    if (entities.ok())
        areas = ha_areas(client);
    std::shared_ptr<const HaEntityList> replaced;
    {
        std::lock_guard lock(state->ha->mutex);
        // This job fetches no dashboard and passes an empty value for it. A failed states request
        // is recorded here too, since no toast reports it.
        replaced = record_ha_refresh(state->ha->state, std::move(entities), std::move(areas), std::nullopt);
    }
    // Cleared only after the result is recorded, so whoever sees the flag down can already find
    // this fetch's outcome in the shared state.
    running->store(false);
}

// Start it only after offer() returned true for the entity, as the loop then owns that entity's
// slot. If 40 is sent while 60 and then 70 are offered, the next call sends 70 and 60 is dropped.
// A failed call shows its error and does not end the loop; only an empty slot does, and next() has
// removed it by then.
void ha_brightness_job(JobSender sender, std::shared_ptr<SharedState> state, std::shared_ptr<HaBrightnessSlots> slots,
    std::string entity_id, uint8_t percent, Language lang)
{
    std::optional<uint8_t> value = percent;
    while (value) {
        HaCall call = entity_call("light", "turn_on", entity_id);
        call.target = { { "brightness", ha_brightness_value(*value) } };
        sender.send(toast_step(outcome(call_unlocked(*state->ha, call), tr(lang, "яркость", "brightness"))));
        value = slots->next(entity_id);
    }
}

void ha_run_job(JobSender sender, std::shared_ptr<SharedState> state, std::string entity_id, Language lang)
{
    std::string domain(entity_domain(entity_id));
    // Chosen before the call below moves domain away. A button is pressed, while scenes and
    // scripts are turned on.
    std::string service = domain == "button" ? "press" : "turn_on";
    auto result = call_unlocked(*state->ha, entity_call(std::move(domain), std::move(service), entity_id));
    sender.send(toast_step(outcome(result, tr(lang, "команда отправлена", "command sent"))));
}

void ha_toggle_job(JobSender sender, std::shared_ptr<SharedState> state, std::string entity_id, bool active, Language lang)
{
    // Sends an explicit on or off based on the state the user saw, not a blind toggle, so a light
    // switched elsewhere in the meantime is not flipped the wrong way. The homeassistant domain's
    // services accept entities of different domains.
    auto result = call_unlocked(*state->ha, entity_call("homeassistant", active ? "turn_off" : "turn_on", entity_id));
    sender.send(toast_step(outcome(result, tr(lang, "готово", "done"))));
}

void apply_preset_job(JobSender sender, std::shared_ptr<SharedState> state, std::vector<HaPresetAction> actions, Language lang)
{
    // One copy serves the whole run, so a reconnect halfway does not split the preset between two
    // connections. Actions sent before a failure are not undone.
    auto client = client_copy(*state->ha);
    if (!client) {
        sender.send(toast_step(make_error(std::string(k_not_configured))));
        return;
    }
    // In order; the first failure ends the run. An action the allowed-services rule refuses is skipped.
    for (auto& action : actions) {
        auto call = ha_preset_call(std::move(action));
        if (!call)
            continue;
        auto reply = ha_call_service(*client, *call);
        if (!reply.ok()) {
            sender.send(toast_step(make_error(reply.error())));
            return;
        }
    }
    sender.send(toast_step(std::string(tr(lang, "пресет применён", "preset applied"))));
}

}  // namespace trv
