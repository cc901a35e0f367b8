// The Home Assistant page's window jobs against the fake server: what each sends, what it stores, and
// that it reports one result.
#include "fake_home_assistant.hpp"
#include "test_support.hpp"

#include "gui/app.hpp"
#include "gui/window.hpp"
#include "ha/ha.hpp"
#include "ha/page/ha_model.hpp"
#include "ha/page/ha_page.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace trv {
namespace {

using namespace std::chrono_literals;
using test::FakeHaResponse;
using test::FakeHomeAssistant;

// Only the two lights end up in a captured preset; the scene, the button and the cover give the
// run and toggle jobs other kinds of entity. Tests count these rows (five entities fetched, two
// preset actions), so adding one changes their numbers.
constexpr const char* k_states = R"([
    {"entity_id":"light.a","state":"on","attributes":{"brightness":255,"color_mode":"color_temp","color_temp_kelvin":3000}},
    {"entity_id":"light.b","state":"on","attributes":{"brightness":128,"color_mode":"rgb","rgb_color":[255,0,0]}},
    {"entity_id":"scene.evening","state":"scening","attributes":{}},
    {"entity_id":"button.bell","state":"unknown","attributes":{}},
    {"entity_id":"cover.blind","state":"closing","attributes":{"supported_features":15}}])";

// Members are built in the order they stand, so the temporary home exists before the state and the
// app, and outlives both. The jobs are called on the test's own thread; each leaves its result in
// receiver for result() to run against app.
struct HaJobs : testing::Test {
    test::TempHome home;
    FakeHomeAssistant fake { "T" };
    std::shared_ptr<SharedState> state = build_state(DaemonConfig {}, std::make_shared<EventLog>());
    JobReceiver receiver;
    std::unique_ptr<GuiApp> app = build_gui_app(state, std::make_shared<WindowControl>());

    void SetUp() override { fake.set_states(k_states); }

    // Sets only the client, under the mutex that guards it. No connect job runs, so no settings
    // are saved and no result is left in the receiver to be mistaken for the one under test.
    void connect_directly()
    {
        std::lock_guard lock(state->ha->mutex);
        state->ha->state.client = ha_client_new(fake.base(), "T");
    }

    // The one result of a finished job, as its step leaves the toast (ok, text).
    std::pair<bool, std::string> result()
    {
        auto step = receiver.try_receive();
        EXPECT_TRUE(step);
        // ASSERT macros cannot be used in a function that returns a value, so the expectation
        // above only records the failure and this return keeps the empty step from being called.
        if (!step)
            return {};
        // Without the reset, a step that sets no toast would pass with the one left by an earlier
        // call of result().
        app->toast.reset();
        (*step)(*app);
        EXPECT_FALSE(receiver.try_receive()) << "exactly one result";
        EXPECT_TRUE(app->toast);
        if (!app->toast)
            return {};
        return { app->toast->success, app->toast->message };
    }

    // Gives each call as target, blank and raw body. The body is compared as text, so the expected
    // strings must have the keys in the order they are sent: brightness before entity_id.
    std::vector<std::string> service_calls()
    {
        std::vector<std::string> calls;
        for (const auto& request : fake.requests_to("/api/services/"))
            calls.push_back(request.target + " " + request.body);
        return calls;
    }
};

TEST_F(HaJobs, ConnectStoresTheSettingsOnlyWhenTheServerAcceptsThem)
{
    // Typed as a user might: no scheme, and a slash at the end. Both attempts use the same
    // address, so only the token decides between them.
    std::string url = "127.0.0.1:" + std::to_string(fake.port()) + "/";
    ha_connect_job(receiver.sender(), state, url, "wrong", Language::Russian);
    auto refused = result();
    EXPECT_FALSE(refused.first);
    EXPECT_TRUE(refused.second.starts_with("Home Assistant: HTTP 401: ")) << refused.second;
    EXPECT_EQ(refused.second.find("wrong"), std::string::npos) << "the token stays out of the text";
    // A refusal must leave both the saved settings and the running session as they were. The
    // second attempt goes on from this same state.
    EXPECT_TRUE(config_snapshot(*state->config).ha.url.empty());
    EXPECT_FALSE(ha_status(*state->ha).configured);

    ha_connect_job(receiver.sender(), state, url, "T", Language::Russian);
    EXPECT_EQ(result(), std::make_pair(true, std::string("home assistant подключён")));
    auto saved = config_snapshot(*state->config).ha;
    EXPECT_EQ(saved.url, url) << "stored as typed; the client drops the trailing slash";
    EXPECT_EQ(saved.token, "T");
    // Reads the file as well as the snapshot, so a job that changed the settings only in memory
    // would fail here.
    EXPECT_NE(test::read_text(config_path()).find("token = \"T\""), std::string::npos);
    EXPECT_TRUE(ha_status(*state->ha).connected);
}

TEST_F(HaJobs, TestAndFetchRecordWhatTheServerSays)
{
    // No client is set yet, so the job has nothing to ask and must still report a result.
    ha_test_job(receiver.sender(), state, Language::English);
    EXPECT_EQ(result(), std::make_pair(false, std::string("home assistant is not set up")));

    connect_directly();
    auto running = std::make_shared<std::atomic<bool>>(true);
    // This job takes no sender. It shows that it is done by clearing running, and its entities go
    // straight into the shared state.
    ha_fetch_job(state, *state->ha->state.client, running);
    EXPECT_FALSE(running->load());
    EXPECT_EQ(state->ha->state.entities->entities().size(), 5u);

    ha_test_job(receiver.sender(), state, Language::Russian);
    EXPECT_EQ(result(), std::make_pair(true, std::string("home assistant отвечает")));
    fake.set_response("/api/states", FakeHaResponse { .status = 500, .body = "down" });
    ha_test_job(receiver.sender(), state, Language::Russian);
    EXPECT_EQ(result(), std::make_pair(false, std::string("home assistant не отвечает")));
    // The failed test must also reach the shared status, not just the toast.
    EXPECT_FALSE(ha_status(*state->ha).connected);
}

TEST_F(HaJobs, EntityButtonsCallTheirServices)
{
    struct Case {
        const char* name;
        std::function<void(JobSender)> run;
        std::string call, toast;
    };
    // For the run job the part of the id before the dot picks the service: scene gives turn_on,
    // button gives press. The toggle job is told whether the entity is active now, so true sends
    // turn_off. Dimming to 50 sends 50 * 255 / 100 = 127.5, cut to 127.
    const Case cases[] = {
        { "scene runs", [&](JobSender s) { ha_run_job(s, state, "scene.evening", Language::Russian); },
            R"(/api/services/scene/turn_on {"entity_id":"scene.evening"})", "команда отправлена" },
        { "button presses", [&](JobSender s) { ha_run_job(s, state, "button.bell", Language::Russian); },
            R"(/api/services/button/press {"entity_id":"button.bell"})", "команда отправлена" },
        { "active entity switches off", [&](JobSender s) { ha_toggle_job(s, state, "cover.blind", true, Language::Russian); },
            R"(/api/services/homeassistant/turn_off {"entity_id":"cover.blind"})", "готово" },
        { "inactive entity switches on", [&](JobSender s) { ha_toggle_job(s, state, "light.a", false, Language::English); },
            R"(/api/services/homeassistant/turn_on {"entity_id":"light.a"})", "done" },
        { "dim to 50 %", [&](JobSender s) { ha_brightness_job(s, state, std::make_shared<HaBrightnessSlots>(), "light.a", 50, Language::Russian); },
            R"(/api/services/light/turn_on {"brightness":127,"entity_id":"light.a"})", "яркость" },
    };
    ha_run_job(receiver.sender(), state, "scene.evening", Language::Russian);
    EXPECT_EQ(result(), std::make_pair(false, std::string("Home Assistant не настроен")));
    connect_directly();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the calls of the case before, so that the comparison below sees this case's single
        // call.
        fake.clear_records();
        c.run(receiver.sender());
        EXPECT_EQ(result(), std::make_pair(true, c.toast));
        EXPECT_EQ(service_calls(), std::vector<std::string> { c.call });
    }
}

TEST_F(HaJobs, ADimSenderSendsTheNewestWaitingValueAfterItsCall)
{
    connect_directly();
    auto slots = std::make_shared<HaBrightnessSlots>();
    // The true answer makes this caller the one that starts the sender. The two offers below only
    // leave a value waiting, and 100 replaces 20.
    ASSERT_TRUE(slots->offer("light.a", 10));
    EXPECT_FALSE(slots->offer("light.a", 20));
    EXPECT_FALSE(slots->offer("light.a", 100));
    ha_brightness_job(receiver.sender(), state, slots, "light.a", 10, Language::Russian);
    // 10 % goes out as 25 (25.5 cut), then the job takes the waiting 100 % and sends 255. The 20 %
    // is never sent.
    EXPECT_EQ(service_calls(), (std::vector<std::string> { R"(/api/services/light/turn_on {"brightness":25,"entity_id":"light.a"})",
                                   R"(/api/services/light/turn_on {"brightness":255,"entity_id":"light.a"})" }));
    EXPECT_TRUE(slots->offer("light.a", 30)) << "the sender ended and freed the slot";
}

TEST_F(HaJobs, APresetIsAppliedInOrderAndStopsAtTheFirstFailure)
{
    connect_directly();
    auto entities = parse_ha_states(k_states);
    ASSERT_TRUE(entities.ok());
    auto actions = capture_light_preset(*entities);
    ASSERT_EQ(actions.size(), 2u);
    actions.push_back({ .entity_id = "light.c", .service = "turn_on", .data = { { "brightness", 3 } } });
    // Placed at index 1, the refused action makes the order a, x, b, c. That b and c are still
    // sent shows that skipping it does not end the preset.
    actions.insert(actions.begin() + 1, { .entity_id = "light.x", .service = "explode", .data = nlohmann::json::object() });

    apply_preset_job(receiver.sender(), state, actions, Language::Russian);
    EXPECT_EQ(result(), std::make_pair(true, std::string("пресет применён")));
    auto calls = service_calls();
    ASSERT_EQ(calls.size(), 3u) << "a refused action is skipped";
    EXPECT_NE(calls[0].find("light.a"), std::string::npos);
    EXPECT_NE(calls[1].find("light.b"), std::string::npos);
    EXPECT_NE(calls[2].find("light.c"), std::string::npos);

    fake.clear_records();
    // Now the server itself fails the first call. Unlike a refused action this ends the job, so
    // only the call for light.a is recorded.
    fake.set_response("/api/services/light/turn_on", FakeHaResponse { .status = 500, .body = "boom" });
    apply_preset_job(receiver.sender(), state, actions, Language::Russian);
    auto failed = result();
    EXPECT_FALSE(failed.first);
    EXPECT_NE(failed.second.find("HTTP 500"), std::string::npos) << failed.second;
    EXPECT_EQ(service_calls().size(), 1u);
}

}  // namespace
}  // namespace trv
