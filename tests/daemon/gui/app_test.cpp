// The window record without a window: creation, the frame steps that need no UI context, the window
// actions' running flags and every job result.
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/frame.hpp"
#include "gui/page_registry.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

class GuiAppTest : public ::testing::Test {
protected:
    // The record is built with a fixed start time, so tests pass computed instants to the frame
    // steps instead of sleeping until something is due.
    void SetUp() override
    {
        DaemonConfig config;
        config.update_remote = "http://127.0.0.1:9/owner/repo";  // nothing listens: checks fail at once
        config.lang = "en";
        config.dark = false;
        config.ha.url = "http://ha.invalid";
        state = build_state(std::move(config), std::make_shared<EventLog>());
        control = std::make_shared<WindowControl>();
        app = build_gui_app(state, control, start);
    }

    std::string saved_config() const { return test::read_text(home.config() / "daemon.toml"); }

    test::TempHome home;
    Instant start = std::chrono::steady_clock::now();
    std::shared_ptr<SharedState> state;
    std::shared_ptr<WindowControl> control;
    std::unique_ptr<GuiApp> app;
};

TEST_F(GuiAppTest, RecordStartsFromTheConfiguration)
{
    EXPECT_EQ(app->lang, Language::English);
    EXPECT_FALSE(app->dark);
    EXPECT_FALSE(app->applied_dark);
    EXPECT_EQ(app->pages.ha.url.text, "http://ha.invalid");
    EXPECT_EQ(app->pages.updates.source, "http://127.0.0.1:9/owner/repo");
    EXPECT_EQ(app->status_refreshed_at, start);
    // Both times are set back so that the first frame finds the work due. For the release check,
    // 86,400 s in the past is well over the 21,600 s that must go by between automatic checks.
    EXPECT_EQ(app->pages.ha.refreshed_at, start - 60s);
    EXPECT_EQ(app->pages.updates.auto_checked_at, start - 86'400s);
}

TEST(PageFromEnv, OnlyTheExactNamesChooseAPage)
{
    struct Case {
        const char* value;
        Page page;
    };
    // The match is exact: another letter case, a leading space, an unlisted name, a byte that is
    // not valid UTF-8 and an unset variable (null) all give the overview page.
    const Case cases[] = {
        { "screen", Page::Screen }, { "deck", Page::SteamDeck }, { "audio", Page::Audio }, { "Deck", Page::Overview },
        { " deck", Page::Overview }, { "log", Page::Overview }, { "\xff", Page::Overview }, { nullptr, Page::Overview },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(page_from_env(c.value), c.page);
    }
}

TEST_F(GuiAppTest, StatusRefreshesAfterNineTenthsAndTheToastLivesSixSeconds)
{
    set_toast(*app, "saved", true, start);
    // A refresh is due from 900 ms on, counted from the last one that happened. After the refresh
    // at 900 ms, the call at 1500 ms is only 600 ms later and does nothing, while the one at 6 s
    // is 5.1 s later and runs.
    EXPECT_FALSE(refresh_status_if_due(*app, start + 899ms));
    EXPECT_FALSE(refresh_status_if_due(*app, start - 1s)) << "a clock reading before the last refresh";
    EXPECT_TRUE(refresh_status_if_due(*app, start + 900ms));
    EXPECT_FALSE(refresh_status_if_due(*app, start + 1500ms));
    EXPECT_TRUE(refresh_status_if_due(*app, start + 6s));
    EXPECT_TRUE(app->toast.has_value()) << "exactly six seconds keeps the toast";
    // At 6.9 s the toast is past its six seconds, so this call drops it; the call at exactly 6 s
    // still kept it.
    EXPECT_TRUE(refresh_status_if_due(*app, start + 6s + 900ms));
    EXPECT_FALSE(app->toast.has_value());
}

TEST_F(GuiAppTest, CloseRequestLogsOnceAndNotWhileQuitting)
{
    // One close request seen by two frames: both calls together must leave open cleared and a
    // single line in the log.
    control->open.store(true);
    note_close_request(*app);
    note_close_request(*app);
    EXPECT_FALSE(control->open.load());
    // Counts by the start of the message, so the wording after it may change freely.
    auto closing_lines = [&] {
        int count = 0;
        for (const LogEntry& entry : state->log->tail(600))
            count += entry.message.starts_with("window closed") ? 1 : 0;
        return count;
    };
    EXPECT_EQ(closing_lines(), 1);

    // A new record over the same state and control has not noted a close yet. Nothing remembered
    // from the first close can therefore explain the missing log line; only the quit flag can.
    auto quitting = build_gui_app(state, control, start);
    control->open.store(true);
    state->quit->store(true);
    note_close_request(*quitting);
    EXPECT_TRUE(control->open.load());
    EXPECT_EQ(closing_lines(), 1);
}

TEST_F(GuiAppTest, OneReleaseCheckAtATimeAndOnlyAfterSixHours)
{
    check_updates_if_due(*app, start);
    EXPECT_TRUE(app->pages.updates.check_running) << "the first frame checks";
    EXPECT_EQ(app->pages.updates.auto_checked_at, start);
    check_updates_async(*app);  // a second call while one runs starts nothing
    // The job runs on its own thread and its result waits in the channel until it is applied here,
    // so check_running cannot clear without this call. The loop gives up after 500 rounds of 10
    // ms, about five seconds.
    for (int i = 0; i < 500 && app->pages.updates.check_running; ++i) {
        apply_waiting_job_results(*app);
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(app->pages.updates.check_running);
    EXPECT_FALSE(app->pages.updates.error.empty()) << "nothing listens at the update source";
    EXPECT_TRUE(app->job_rx->try_receive() == std::nullopt) << "exactly one result";

    // Measured from the automatic check at start. The limit is strict: 21,600 s is still too early
    // and 21,601 s is due.
    check_updates_if_due(*app, start + 21'600s);
    EXPECT_FALSE(app->pages.updates.check_running) << "exactly six hours is not enough";
    check_updates_if_due(*app, start + 21'601s);
    EXPECT_TRUE(app->pages.updates.check_running);
}

TEST_F(GuiAppTest, StoreRefreshNeedsAStore)
{
    // SetUp configures no store, so the call must leave no trace: a running flag set here would
    // have no job to clear it.
    refresh_stores_async(*app);
    EXPECT_FALSE(app->pages.addons.store_refreshing);
    EXPECT_FALSE(app->pages.addons.stores_refreshed_at.has_value());
}

TEST_F(GuiAppTest, ThemeAndLanguageAreSavedAndTakeEffectInTheRecord)
{
    set_dark_theme(*app, true);
    EXPECT_TRUE(app->dark);
    EXPECT_FALSE(app->applied_dark) << "the look changes in the next frame";
    set_language(*app, Language::Ukrainian);
    EXPECT_EQ(app->lang, Language::Ukrainian);
    EXPECT_NE(saved_config().find("dark = true"), std::string::npos);
    EXPECT_NE(saved_config().find("lang = \"uk\""), std::string::npos);
    EXPECT_FALSE(app->toast.has_value());

    // With a plain file in place of the configuration folder, daemon.toml cannot be created under
    // that path, so the next save fails.
    std::filesystem::remove_all(home.config());
    test::write_text(home.config(), "a file where the folder should be");
    set_language(*app, Language::English);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_FALSE(app->toast->success);
    EXPECT_TRUE(app->toast->message.starts_with("не удалось сохранить: "));
    EXPECT_EQ(config_snapshot(*state->config).lang, "en") << "memory keeps the new value";
}

TEST_F(GuiAppTest, SavedCategoriesAreNormalizedEverywhere)
{
    // Five more than the 40 that are kept, with distinct names and no ids, so one save shows both
    // the cut and the filling in of ids.
    app->pages.ha.categories.resize(45);
    for (size_t i = 0; i < app->pages.ha.categories.size(); ++i)
        app->pages.ha.categories[i].name = "c" + std::to_string(i);
    save_ha_categories(*app);
    ASSERT_EQ(app->pages.ha.categories.size(), 40u);
    EXPECT_FALSE(app->pages.ha.categories[0].id.empty());
    // The page, the configuration and the Home Assistant service each hold their own list. All
    // three must carry the normalized one, or the page would go on editing entries that were never
    // saved.
    EXPECT_EQ(config_snapshot(*state->config).ha.categories, app->pages.ha.categories);
    // The service's state is guarded by this mutex and may be read only while it is held.
    std::lock_guard lock(state->ha->mutex);
    EXPECT_EQ(state->ha->state.categories, app->pages.ha.categories);
}

}  // namespace
}  // namespace trv
