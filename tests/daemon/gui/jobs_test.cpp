// Every job's step applied to a window record (toasts, running flags and what is kept), and the channel
// that carries the steps.
#include "addons/page/addons_page.hpp"
#include "bluetooth/page/bluetooth_page.hpp"
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/jobs.hpp"
#include "gui/window.hpp"
#include "pads/page/gamepads_actions.hpp"
#include "power/page/control_page.hpp"
#include "state.hpp"
#include "test_support.hpp"
#include "update/page/updates_card.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// A step is a function that takes the window record, so these tests build one from a job's outcome
// and call it directly, without a thread or a frame.
class JobResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = build_state(DaemonConfig {}, std::make_shared<EventLog>());
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }

    // The ASSERT returns from this helper only, not from the calling test, so a missing toast is
    // reported without reading an empty optional and the test then continues.
    void expect_toast(const std::string& message, bool success)
    {
        ASSERT_TRUE(app->toast.has_value());
        EXPECT_EQ(app->toast->message, message);
        EXPECT_EQ(app->toast->success, success);
    }

    test::TempHome home;
    std::shared_ptr<SharedState> state;
    std::unique_ptr<GuiApp> app;
};

TEST_F(JobResultTest, TextResultsBecomeToasts)
{
    // The same maker takes either outcome: a text becomes a success toast and an error a failure
    // toast, each shown as it is.
    toast_step(std::string("готово"))(*app);
    expect_toast("готово", true);
    toast_step(make_error("сбой"))(*app);
    expect_toast("сбой", false);
    // Unlike the plain toast step, this one puts the name of the action before the error. Only a
    // success may set installed.
    install_step(make_error("нет прав"))(*app);
    expect_toast("установка: нет прав", false);
    EXPECT_FALSE(app->pages.updates.installed);
    install_step(std::string("установлено"))(*app);
    EXPECT_TRUE(app->pages.updates.installed);
}

TEST_F(JobResultTest, PadAndScreenResults)
{
    // Filled in first, so that the empty field afterwards shows that the step cleared it.
    app->pages.gamepads.new_pad_name = "левый";
    pad_created_step(CreatedPad { PadInfo { .name = "левый" }, "s3cret" })(*app);
    expect_toast("пад «левый» создан", true);
    ASSERT_TRUE(app->pages.gamepads.created_pad.has_value());
    // The secret arrives with the created pad and is kept in the record, visible at once, so that
    // the user can copy it.
    EXPECT_EQ(app->pages.gamepads.created_pad->udp_secret, "s3cret");
    EXPECT_TRUE(app->pages.gamepads.created_pad_secret_visible);
    EXPECT_TRUE(app->pages.gamepads.new_pad_name.empty());

    screen_started_step(MonitorStatus { .running = true, .backend_label = "x11" })(*app);
    expect_toast("экран запущен · x11", true);
    // Moved off the start step on purpose; otherwise the check below would pass even if the step
    // left the card alone.
    app->pages.screen.step = ScreenStep::Mode;
    screen_started_step(MonitorStatus { .running = false })(*app);
    expect_toast("экран остановлен", true);
    EXPECT_EQ(app->pages.screen.step, ScreenStep::Start) << "the card shows the start step with the live line";
}

TEST_F(JobResultTest, NewerReleaseToastsOncePerRunAndFailuresKeepTheLastResult)
{
    app->pages.updates.check_running = true;
    UpdateCheck check { .current = "0.7.7", .latest = "0.8.0", .newer = true };
    // The first newer release raises the toast. The toast is then removed by hand, so the second
    // release would be noticed if it raised another; it must only replace the stored result.
    release_check_step(check)(*app);
    expect_toast("доступно обновление 0.8.0 (сейчас 0.7.7)", true);
    EXPECT_FALSE(app->pages.updates.check_running);
    app->toast.reset();
    check.latest = "0.9.0";
    release_check_step(check)(*app);
    EXPECT_FALSE(app->toast.has_value());
    EXPECT_EQ(app->pages.updates.release_check->latest, "0.9.0");
    // A failed check fills the error text beside the stored result instead of replacing it, so
    // 0.9.0 can still be offered.
    release_check_step(make_error("HTTP 500"))(*app);
    EXPECT_EQ(app->pages.updates.error, "HTTP 500");
    EXPECT_EQ(app->pages.updates.release_check->latest, "0.9.0");
    EXPECT_FALSE(app->toast.has_value());
}

TEST_F(JobResultTest, DownloadResults)
{
    app->pages.updates.downloading = true;
    // A nonzero speed, so that the reset to 0 when the download ends can be seen.
    app->pages.updates.download_meter.speed = 5000;
    download_step(DownloadedFile { "/tmp/u.AppImage", 42 })(*app);
    EXPECT_FALSE(app->pages.updates.downloading);
    EXPECT_EQ(app->pages.updates.download_path, "/tmp/u.AppImage");
    EXPECT_EQ(app->pages.updates.download_size, 42u);
    EXPECT_EQ(app->pages.updates.download_meter.speed, 0);
    expect_toast("обновление скачано", true);
    // The failure toast names the action first, as the install step does.
    download_step(make_error("обрыв"))(*app);
    expect_toast("скачивание: обрыв", false);
}

TEST_F(JobResultTest, StoreResults)
{
    app->pages.addons.store_refreshing = true;
    // Entries and errors arrive together: one store that fails must not hide what the others
    // delivered.
    store_catalog_step({ CatalogEntry { .id = "clock" } }, "a: HTTP 404")(*app);
    EXPECT_FALSE(app->pages.addons.store_refreshing);
    ASSERT_EQ(app->pages.addons.store_catalog.size(), 1u);
    EXPECT_EQ(app->pages.addons.store_errors, "a: HTTP 404");

    // Set as if an install were running. The failure has to clear it too, or the entry would be
    // shown as installing for good.
    app->pages.addons.installing_store_entry = "clock";
    store_install_step(make_error("sha256 не совпадает"))(*app);
    expect_toast("sha256 не совпадает", false);
    EXPECT_FALSE(app->pages.addons.installing_store_entry.has_value());

    AddonManifest manifest { .id = "clock", .name = "Часы" };
    // Applied twice, as for a reinstall: the add-on's id must not be added to the enabled list a
    // second time.
    store_install_step(manifest)(*app);
    store_install_step(manifest)(*app);
    expect_toast("аддон установлен: Часы", true);
    EXPECT_EQ(config_snapshot(*state->config).addons.enabled, std::vector<std::string> { "clock" }) << "enabled once";
    EXPECT_NE(test::read_text(home.config() / "daemon.toml").find("clock"), std::string::npos);

    // The folder becomes a plain file, so enabling the add-on can no longer be saved. The toast
    // must then report the failed save in place of the success message.
    std::filesystem::remove_all(home.config());
    test::write_text(home.config(), "a file where the folder should be");
    store_install_step(manifest)(*app);
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_TRUE(app->toast->message.starts_with("не удалось сохранить: ")) << app->toast->message;
}

TEST_F(JobResultTest, ListAndBluetoothResults)
{
    app->pages.control.apps_loading = true;
    app_list_step({ AppEntry { .id = "a.desktop" } })(*app);
    EXPECT_FALSE(app->pages.control.apps_loading);
    EXPECT_EQ(app->pages.control.apps.size(), 1u);

    app->pages.bluetooth.refreshing = true;
    // A status can arrive whole and still carry an error, as here without an adapter. It counts as
    // loaded and its error is shown as the page's message.
    bluetooth_status_step(BluetoothStatus { .error = "нет адаптера" })(*app);
    EXPECT_FALSE(app->pages.bluetooth.refreshing);
    EXPECT_TRUE(app->pages.bluetooth.loaded);
    EXPECT_EQ(app->pages.bluetooth.message, "нет адаптера");
    // Here the request itself failed, so there is no new status: only the message changes.
    bluetooth_status_step(make_error("bluetoothctl не найден"))(*app);
    EXPECT_EQ(app->pages.bluetooth.message, "bluetoothctl не найден");
    EXPECT_TRUE(app->pages.bluetooth.status.has_value()) << "the last status stays";

    app->pages.bluetooth.confirm = "AA:BB";
    // After an action the status on the page may be out of date, so loaded falls back to false
    // even when the action failed.
    bluetooth_action_step(make_error("отказано"))(*app);
    EXPECT_TRUE(app->pages.bluetooth.confirm.has_value()) << "a failure keeps the confirmation open";
    EXPECT_FALSE(app->pages.bluetooth.loaded);
    // Only a success closes the confirmation.
    bluetooth_action_step(std::string("удалено"))(*app);
    EXPECT_FALSE(app->pages.bluetooth.confirm.has_value());
    expect_toast("удалено", true);
}

TEST_F(JobResultTest, TheChannelHandsOutStepsInSendOrderFromEverySender)
{
    std::string order;
    auto receiver = std::make_unique<JobReceiver>();
    JobSender first = receiver->sender();
    JobSender second = receiver->sender();
    // "b" goes through the second sender and the other letters through the first. If each sender
    // had its own queue, the letters would come out grouped by sender; "abcab" shows one shared
    // queue.
    for (char c : std::string("abcab"))
        EXPECT_TRUE((c == 'b' ? second : first).send([&order, c](GuiApp&) { order += c; }));
    // try_receive does not wait: an empty channel gives nullopt, which ends the loop. The steps
    // hold a reference to order, so they have to run while it is still in scope.
    while (auto step = receiver->try_receive())
        (*step)(*app);
    EXPECT_EQ(order, "abcab");
}

TEST(JobChannel, ASendAfterTheRunEndedIsDroppedUnrun)
{
    // Held by pointer so that the test can destroy the receiver while the sender is still alive.
    auto receiver = std::make_unique<JobReceiver>();
    JobSender sender = receiver->sender();
    EXPECT_TRUE(sender.send(toast_step(std::string("a"))));
    EXPECT_TRUE(receiver->try_receive().has_value());
    EXPECT_FALSE(receiver->try_receive().has_value());
    // A step still queued when the run ends, and one sent after, are destroyed without running.
    auto outcome = std::make_shared<int>(0);
    // Each step holds its own copy of the shared pointer. The use count returns to 1 only when
    // both steps are destroyed, and the value stays 0 only if neither ran.
    EXPECT_TRUE(sender.send([outcome](GuiApp&) { ++*outcome; }));
    receiver.reset();
    // With the receiver gone, send reports false instead of queueing, so a job that ends late can
    // tell that its result was dropped.
    EXPECT_FALSE(sender.send([outcome](GuiApp&) { ++*outcome; }));
    EXPECT_EQ(outcome.use_count(), 1) << "both steps were released";
    EXPECT_EQ(*outcome, 0);
}

}  // namespace
}  // namespace trv
