// Every job result applied to a window record: toasts, running flags and what is kept.
#include "gui/app.hpp"
#include "gui/jobs.hpp"
#include "gui/window.hpp"
#include "state.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

class JobResultTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        state = build_state(DaemonConfig {}, std::make_shared<EventLog>());
        app = build_gui_app(state, std::make_shared<WindowControl>());
    }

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
    apply_job_result(*app, job::Status { std::string("готово") });
    expect_toast("готово", true);
    apply_job_result(*app, job::Status { make_error("сбой") });
    expect_toast("сбой", false);
    apply_job_result(*app, job::UpdateInstalled { make_error("нет прав") });
    expect_toast("установка: нет прав", false);
    EXPECT_FALSE(app->pages.updates.installed);
    apply_job_result(*app, job::UpdateInstalled { std::string("установлено") });
    EXPECT_TRUE(app->pages.updates.installed);
}

TEST_F(JobResultTest, PadAndScreenResults)
{
    app->new_pad_name = "левый";
    apply_job_result(*app, job::PadCreated { CreatedPad { PadInfo { .name = "левый" }, "s3cret" } });
    expect_toast("пад «левый» создан", true);
    ASSERT_TRUE(app->created_pad.has_value());
    EXPECT_EQ(app->created_pad->udp_secret, "s3cret");
    EXPECT_TRUE(app->created_pad_secret_visible);
    EXPECT_TRUE(app->new_pad_name.empty());

    apply_job_result(*app, job::ScreenStarted { MonitorStatus { .running = true, .backend_label = "x11" } });
    expect_toast("экран запущен · x11", true);
    app->screen_step = 0;
    apply_job_result(*app, job::ScreenStarted { MonitorStatus { .running = false } });
    expect_toast("экран остановлен", true);
    EXPECT_EQ(app->screen_step, 3u);
}

TEST_F(JobResultTest, NewerReleaseToastsOncePerRunAndFailuresKeepTheLastResult)
{
    app->pages.updates.check_running = true;
    UpdateCheck check { .current = "0.7.7", .latest = "0.8.0", .newer = true };
    apply_job_result(*app, job::ReleasesChecked { check });
    expect_toast("доступно обновление 0.8.0 (сейчас 0.7.7)", true);
    EXPECT_FALSE(app->pages.updates.check_running);
    app->toast.reset();
    check.latest = "0.9.0";
    apply_job_result(*app, job::ReleasesChecked { check });
    EXPECT_FALSE(app->toast.has_value());
    EXPECT_EQ(app->pages.updates.release_check->latest, "0.9.0");
    apply_job_result(*app, job::ReleasesChecked { make_error("HTTP 500") });
    EXPECT_EQ(app->pages.updates.error, "HTTP 500");
    EXPECT_EQ(app->pages.updates.release_check->latest, "0.9.0");
    EXPECT_FALSE(app->toast.has_value());
}

TEST_F(JobResultTest, DownloadResults)
{
    app->pages.updates.downloading = true;
    app->pages.updates.download_meter.speed = 5000;
    apply_job_result(*app, job::UpdateDownloaded { DownloadedFile { "/tmp/u.AppImage", 42 } });
    EXPECT_FALSE(app->pages.updates.downloading);
    EXPECT_EQ(app->pages.updates.download_path, "/tmp/u.AppImage");
    EXPECT_EQ(app->pages.updates.download_size, 42u);
    EXPECT_EQ(app->pages.updates.download_meter.speed, 0);
    expect_toast("обновление скачано", true);
    apply_job_result(*app, job::UpdateDownloaded { make_error("обрыв") });
    expect_toast("скачивание: обрыв", false);
}

TEST_F(JobResultTest, StoreResults)
{
    app->pages.addons.store_refreshing = true;
    apply_job_result(*app, job::StoreCatalog { { CatalogEntry { .id = "clock" } }, "a: HTTP 404" });
    EXPECT_FALSE(app->pages.addons.store_refreshing);
    ASSERT_EQ(app->pages.addons.store_catalog.size(), 1u);
    EXPECT_EQ(app->pages.addons.store_errors, "a: HTTP 404");

    app->pages.addons.installing_store_entry = "clock";
    apply_job_result(*app, job::StoreInstalled { make_error("sha256 не совпадает") });
    expect_toast("sha256 не совпадает", false);
    EXPECT_FALSE(app->pages.addons.installing_store_entry.has_value());

    AddonManifest manifest { .id = "clock", .name = "Часы" };
    apply_job_result(*app, job::StoreInstalled { manifest });
    apply_job_result(*app, job::StoreInstalled { manifest });
    expect_toast("аддон установлен: Часы", true);
    EXPECT_EQ(config_snapshot(*state->config).addons.enabled, std::vector<std::string> { "clock" }) << "enabled once";
    EXPECT_NE(test::read_text(home.config() / "daemon.toml").find("clock"), std::string::npos);

    std::filesystem::remove_all(home.config());
    test::write_text(home.config(), "a file where the folder should be");
    apply_job_result(*app, job::StoreInstalled { manifest });
    ASSERT_TRUE(app->toast.has_value());
    EXPECT_TRUE(app->toast->message.starts_with("не удалось сохранить: ")) << app->toast->message;
}

TEST_F(JobResultTest, ListAndBluetoothResults)
{
    app->pages.control.apps_loading = true;
    apply_job_result(*app, job::AppList { { AppEntry { .id = "a.desktop" } } });
    EXPECT_FALSE(app->pages.control.apps_loading);
    EXPECT_EQ(app->pages.control.apps.size(), 1u);

    app->pages.bluetooth.refreshing = true;
    apply_job_result(*app, job::BluetoothStatus { BluetoothStatus { .error = "нет адаптера" } });
    EXPECT_FALSE(app->pages.bluetooth.refreshing);
    EXPECT_TRUE(app->pages.bluetooth.loaded);
    EXPECT_EQ(app->pages.bluetooth.message, "нет адаптера");
    apply_job_result(*app, job::BluetoothStatus { make_error("bluetoothctl не найден") });
    EXPECT_EQ(app->pages.bluetooth.message, "bluetoothctl не найден");
    EXPECT_TRUE(app->pages.bluetooth.status.has_value()) << "the last status stays";

    app->pages.bluetooth.confirm = "AA:BB";
    apply_job_result(*app, job::BluetoothActionDone { make_error("отказано") });
    EXPECT_TRUE(app->pages.bluetooth.confirm.has_value()) << "a failure keeps the confirmation open";
    EXPECT_FALSE(app->pages.bluetooth.loaded);
    apply_job_result(*app, job::BluetoothActionDone { std::string("удалено") });
    EXPECT_FALSE(app->pages.bluetooth.confirm.has_value());
    expect_toast("удалено", true);
}

TEST(JobChannel, ASendAfterTheRunEndedIsDropped)
{
    auto receiver = std::make_unique<JobReceiver>();
    JobSender sender = receiver->sender();
    EXPECT_TRUE(sender.send(job::Status { std::string("a") }));
    EXPECT_TRUE(receiver->try_receive().has_value());
    EXPECT_FALSE(receiver->try_receive().has_value());
    receiver.reset();
    EXPECT_FALSE(sender.send(job::Status { std::string("late") }));
}

}  // namespace
}  // namespace trv
