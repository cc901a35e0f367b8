// The addons page's actions on a window record, without drawing: imports of every kind, the example,
// the switch, removal, settings and actions, and the store card's form, removal and install rules.
#include "addons/page/addons_page.hpp"
#include "gui/app.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "test_support.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace trv {
namespace {

namespace fs = std::filesystem;

// One numeric and one text default, so the import test can see that both reach the configuration
// with their kinds kept.
constexpr const char* k_manifest = R"({"id": "clock", "name": "Clock", "settings": [
    {"key": "size", "kind": "number", "default": 12}, {"key": "face", "kind": "text", "default": "round"}]})";

class AddonsPageTest : public ::testing::Test {
protected:
    // The temporary home is a member and already exists when SetUp runs. The state has to be built
    // after it, because it works with the home's folders.
    void SetUp() override
    {
        state = build_state(DaemonConfig {}, std::make_shared<EventLog>());
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }

    // Returns a copy of the configuration's addon part. Using `operator[]` on the result, as the
    // tests do, cannot add keys to the real configuration.
    AddonsCfg addons() const { return config_snapshot(*state->config).addons; }

    // The assertion leaves only this helper when there is no toast, which keeps the optional from
    // being read while empty. The calling test is marked failed but carries on.
    void expect_toast(const std::string& message, bool success)
    {
        ASSERT_TRUE(app->toast.has_value());
        EXPECT_EQ(app->toast->message, message);
        EXPECT_EQ(app->toast->success, success);
    }

    // Sources live outside the configuration folder, so an addon found there afterwards was put
    // there by the import.
    fs::path source(const std::string& name) const { return home.root() / "src" / name; }

    // The next job result (a test that starts a job waits for it, so no job thread outlives the
    // temporary home whose environment it reads).
    std::optional<JobApply> next_job_result()
    {
        // The deadline makes a job that never reports end in an empty result after about ten
        // seconds instead of a hung test. The loop tries to receive before it looks at the clock,
        // so a result that is already waiting is returned.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::optional<JobApply> result;
        while (!(result = app->job_rx->try_receive()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return result;
    }

    // Members are destroyed in reverse order, so the app and the state go before the home they
    // use. Keep the home first.
    test::TempHome home;
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

// The four kinds are imported into one app, so the installs add up and the last check can count
// all four as enabled.
TEST_F(AddonsPageTest, EveryImportKindInstallsEnablesAndStoresDefaults)
{
    test::write_text(source("folder") / "addon.json", k_manifest);
    test::write_text(source("loose") / "theme.json", R"({"id": "loose", "name": "Loose"})");
    test::write_text(source("Night.CSS"), "body { color: red }");
    test::write_text(source("pack.trvaddon"), test::make_zip({ { .name = "addon.json", .data = R"({"id": "packed", "name": "Packed"})" } }));
    struct Case {
        const char* name;
        std::string typed;
        const char* id;
        const char* toast;
    };
    // A null toast means the message text is not compared for that row; the import must still
    // report success. The style sheet's row also has spaces around the path and expects the
    // lower-case id "night" from "Night.CSS".
    const Case cases[] = {
        { "folder", source("folder").string(), "clock", "аддон установлен: Clock" },
        { "a manifest of another name", source("loose/theme.json").string(), "loose", "аддон установлен: Loose" },
        { "upper-case style sheet", "  " + source("Night.CSS").string() + " ", "night", nullptr },
        { "archive", source("pack.trvaddon").string(), "packed", "аддон установлен: Packed" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app->pages.addons.path = c.typed;
        // The second argument is the home used to expand a leading "~". Null is fine here because
        // these paths are absolute.
        import_addon_from_path(*app, nullptr);
        ASSERT_TRUE(app->toast && app->toast->success) << (app->toast ? app->toast->message : "");
        if (c.toast) {
            EXPECT_EQ(app->toast->message, c.toast);
        }
        // A successful import clears the field. The failure test below checks the opposite.
        EXPECT_TRUE(app->pages.addons.path.empty());
        auto enabled = addons().enabled;
        EXPECT_NE(std::find(enabled.begin(), enabled.end(), c.id), enabled.end());
        bool listed = std::any_of(app->status.addons.begin(), app->status.addons.end(), [&](const AddonSummary& a) { return a.enabled && a.id == c.id; });
        EXPECT_TRUE(listed) << "the status shows the new addon at once";
    }
    EXPECT_EQ(addons().values["clock"]["size"], 12);
    EXPECT_EQ(addons().values["clock"]["face"], "round");

    // The user's 30 replaces the default 12, and then the same folder is imported again. Defaults
    // may fill only what is absent, otherwise a reinstall would reset the setting to 12.
    store_addon_setting(*app, "clock", "size", 30);
    app->pages.addons.path = source("folder").string();
    import_addon_from_path(*app, nullptr);
    EXPECT_EQ(addons().values["clock"]["size"], 30) << "a stored value survives a reinstall";
    EXPECT_EQ(addons().enabled.size(), 4u) << "enabled once";
}

TEST_F(AddonsPageTest, ImportFailuresKeepThePath)
{
    app->pages.addons.path = "  ";
    import_addon_from_path(*app, nullptr);
    // The blank path is trimmed to nothing, so the message ends right after the colon and the
    // space.
    expect_toast("нет такого пути: ", false);

    app->pages.addons.path = "~/a.txt";
    import_addon_from_path(*app, home.root().c_str());
    // The toast names the expanded path, so the user sees where the page really looked.
    expect_toast("нет такого пути: " + (home.root() / "a.txt").string(), false);

    test::write_text(home.root() / "a.txt", "text");
    // The path is not set again: this call works on "~/a.txt" left by the failed import above. The
    // file now exists, so the refusal moves on from a missing path to an unsupported kind.
    import_addon_from_path(*app, home.root().c_str());
    expect_toast("поддерживаются папка, addon.json, .css и .trvaddon/.zip", false);

    // The folder exists and counts as a supported kind, so the failure comes from the install
    // step, which finds no manifest in it.
    fs::create_directories(source("empty"));
    app->pages.addons.path = source("empty").string();
    import_addon_from_path(*app, nullptr);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_FALSE(app->toast->success);
    EXPECT_NE(app->toast->message.find("addon.json"), std::string::npos) << app->toast->message;
    EXPECT_EQ(app->pages.addons.path, source("empty").string());
    EXPECT_TRUE(addons().enabled.empty());
}

TEST_F(AddonsPageTest, ExampleSwitchSettingsAndRemoval)
{
    write_addon_example(*app);
    expect_toast("пример: " + (home.config() / "addons" / "example").string(), true);
    EXPECT_TRUE(fs::is_regular_file(home.config() / "addons" / "example" / "addon.json"));
    EXPECT_TRUE(addons().enabled.empty()) << "the example starts switched off";

    // Both the configuration and the status the page draws from must change in this call, since no
    // frame is drawn here to refresh them.
    switch_addon(*app, "example", true);
    EXPECT_EQ(addons().enabled, std::vector<std::string> { "example" });
    ASSERT_EQ(app->status.addons.size(), 1u);
    EXPECT_TRUE(app->status.addons[0].enabled);
    // The setting must be in the file on disk when the call returns, not just in memory.
    store_addon_setting(*app, "example", "name", "Ann");
    EXPECT_NE(test::read_text(home.config() / "daemon.toml").find("Ann"), std::string::npos);

    // One call has to undo four things: the folder, the switch, the stored values and the entry in
    // the status.
    remove_addon(*app, "example");
    expect_toast("аддон удалён", true);
    EXPECT_FALSE(fs::exists(home.config() / "addons" / "example"));
    EXPECT_TRUE(addons().enabled.empty());
    EXPECT_EQ(addons().values.count("example"), 0u);
    EXPECT_TRUE(app->status.addons.empty());

    // The id goes straight into the configuration because no addon folder could have this name.
    // Removal must not stop at the missing folder name, or such an entry would stay in the list
    // for good.
    state->config->value.addons.enabled.push_back("???");
    remove_addon(*app, "???");
    expect_toast("аддон удалён", true);
    EXPECT_TRUE(addons().enabled.empty()) << "an id without a folder name is still forgotten";
}

TEST_F(AddonsPageTest, ActionOfASwitchedOffAddonReportsIt)
{
    write_addon_example(*app);
    // The example was written but not switched on, so the action is refused. The refusal comes
    // back as a job result, not as an immediate toast.
    run_addon_action_async(*app, "example", "notify");
    // The job hands back a function. The toast appears only once the test calls it with the app,
    // which keeps changes to the app on this thread.
    auto result = next_job_result();
    ASSERT_TRUE(result.has_value());
    (*result)(*app);
    expect_toast("Аддон example выключен", false);
}

TEST_F(AddonsPageTest, StoreFormAddsOnceAndRemovalDropsItsEntries)
{
    app->pages.addons.store_link = "ftp://x.test";
    submit_store_form(*app);
    expect_toast("нужна ссылка http:// или https://", false);
    // A refused link stays in the field, so it can be corrected instead of typed again.
    EXPECT_EQ(app->pages.addons.store_link, "ftp://x.test");

    app->pages.addons.store_link = " http://127.0.0.1:9/store// ";
    submit_store_form(*app);
    // Spaces and both trailing slashes are removed before the link is stored. The duplicate check
    // and the removal further down use this shorter form.
    EXPECT_EQ(addons().repos, std::vector<std::string> { "http://127.0.0.1:9/store" });
    EXPECT_TRUE(app->pages.addons.store_link.empty());
    EXPECT_TRUE(app->pages.addons.store_refreshing) << "a refresh starts at once";

    // Clearing the toast makes sure the next one comes from the second submission.
    app->toast.reset();
    app->pages.addons.store_link = "http://127.0.0.1:9/store";
    submit_store_form(*app);
    expect_toast("магазин уже добавлен", true);
    // A duplicate is reported as a success, yet the field is not cleared, unlike after a real
    // addition.
    EXPECT_EQ(app->pages.addons.store_link, "http://127.0.0.1:9/store");

    // Entry "a" lies under the store's link and "b" is hosted elsewhere, so removing the store may
    // drop only "a".
    app->pages.addons.store_catalog = { { .id = "a", .url = "http://127.0.0.1:9/store/extensions/a.trvaddon" },
        { .id = "b", .url = "https://cdn.test/b.trvaddon" } };
    // Set by hand so that its reset can be seen. An empty time counts as never refreshed.
    app->pages.addons.stores_refreshed_at = std::chrono::steady_clock::now();
    remove_store(*app, "http://127.0.0.1:9/store");
    EXPECT_TRUE(addons().repos.empty());
    ASSERT_EQ(app->pages.addons.store_catalog.size(), 1u);
    EXPECT_EQ(app->pages.addons.store_catalog[0].id, "b");
    EXPECT_FALSE(app->pages.addons.stores_refreshed_at.has_value());
    // The result itself doesn't matter here; waiting for it lets the job finish before the fixture
    // is torn down.
    EXPECT_TRUE(next_job_result().has_value()) << "the refresh started by adding the store";
}

TEST_F(AddonsPageTest, OneCatalogInstallAtATime)
{
    // The marker is set by hand and no job runs behind it. The one result awaited at the end
    // therefore belongs to the file link.
    app->pages.addons.installing_store_entry = "first";
    install_catalog_entry(*app, { .id = "second", .url = "http://127.0.0.1:9/b.trvaddon" });
    EXPECT_EQ(app->pages.addons.installing_store_entry, "first") << "the click is dropped";
    // The ending ".trvaddon" makes the form install a file instead of adding a store, and this
    // route does not look at the marker that blocked the catalog entry.
    app->pages.addons.store_link = "http://127.0.0.1:9/c.trvaddon";
    submit_store_form(*app);
    EXPECT_EQ(app->pages.addons.installing_store_entry, "http://127.0.0.1:9/c.trvaddon") << "a file link is not held back";
    EXPECT_TRUE(next_job_result().has_value()) << "the file link's install";
}

}  // namespace
}  // namespace trv
