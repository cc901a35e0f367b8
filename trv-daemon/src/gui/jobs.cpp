#include "gui/jobs.hpp"

#include "addons/install_route.hpp"

#include "gui/app.hpp"
#include "gui/pages/addons_page.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "trv/threads.hpp"

namespace trv {

namespace {

// Locks the configuration, lets `change` edit it and writes it; the record keeps the change even when
// the write fails (the toast reports it).
template<typename Change>
Result<void> change_and_write(SharedConfig& config, Change change)
{
    std::lock_guard lock(config.mutex);
    change(config.value);
    return save_config(config.value);
}

void apply_releases(GuiApp& app, job::ReleasesChecked& message)
{
    app.pages.updates.check_running = false;
    if (!message.result.ok()) {
        app.pages.updates.error = message.result.error();
        return;
    }
    app.pages.updates.error.clear();
    UpdateCheck& check = message.result.value();
    if (check.newer && !app.pages.updates.notified) {
        app.pages.updates.notified = true;
        set_toast(app, fill_braces("доступно обновление {} (сейчас {})", { check.latest, check.current }), true);
    }
    app.pages.updates.release_check = std::move(check);
}

void apply_store_installed(GuiApp& app, job::StoreInstalled& message)
{
    app.pages.addons.installing_store_entry.reset();
    if (message.result.ok())
        finish_addon_install(app, message.result.value());
    else
        set_toast(app, message.result.error(), false);
}

void apply_bluetooth_status(GuiApp& app, job::BluetoothStatus& message)
{
    app.pages.bluetooth.refreshing = false;
    app.pages.bluetooth.loaded = true;
    app.pages.bluetooth.refreshed_at = std::chrono::steady_clock::now();
    if (message.result.ok()) {
        app.pages.bluetooth.message = message.result->error;
        app.pages.bluetooth.status = std::move(message.result.value());
    } else {
        app.pages.bluetooth.message = message.result.error();
    }
}

void apply_bluetooth_action(GuiApp& app, job::BluetoothActionDone& message)
{
    app.pages.bluetooth.action.reset();
    app.pages.bluetooth.loaded = false;
    app.pages.bluetooth.refreshed_at.reset();
    if (message.result.ok()) {
        set_toast(app, message.result.value(), true);
        app.pages.bluetooth.confirm.reset();
    } else {
        set_toast(app, message.result.error(), false);
    }
}

void apply_pad_created(GuiApp& app, job::PadCreated& message)
{
    if (!message.result.ok()) {
        set_toast(app, message.result.error(), false);
        return;
    }
    set_toast(app, fill_braces("пад «{}» создан", { message.result->info.name }), true);
    app.created_pad = std::move(message.result.value());
    app.created_pad_secret_visible = true;
    app.new_pad_name.clear();
}

void apply_screen_started(GuiApp& app, job::ScreenStarted& message)
{
    if (!message.result.ok()) {
        set_toast(app, message.result.error(), false);
        return;
    }
    if (message.result->running)
        set_toast(app, fill_braces("{} · {}", { tr(app.lang, "экран запущен", "screen started"), message.result->backend_label }), true);
    else
        set_toast(app, tr(app.lang, "экран остановлен", "screen stopped"), true);
    app.screen_step = 3;
}

void apply_download(GuiApp& app, job::UpdateDownloaded& message)
{
    app.pages.updates.downloading = false;
    if (!message.result.ok()) {
        set_toast(app, fill_braces("скачивание: {}", { message.result.error() }), false);
        return;
    }
    app.pages.updates.download_meter = {};
    app.pages.updates.download_sample.reset();
    app.pages.updates.download_path = message.result->path;
    app.pages.updates.download_size = message.result->size;
    set_toast(app, tr(app.lang, "обновление скачано", "update downloaded"), true);
}

void apply_text_result(GuiApp& app, const Result<std::string>& result)
{
    set_toast(app, result.ok() ? result.value() : result.error(), result.ok());
}

}  // namespace

bool JobSender::send(GuiJobResult message) const
{
    std::lock_guard lock(m_queue->mutex);
    if (m_queue->closed)
        return false;
    m_queue->messages.push_back(std::move(message));
    return true;
}

JobReceiver::JobReceiver() : m_queue(std::make_shared<JobQueue>()) {}

JobReceiver::~JobReceiver()
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->closed = true;
    m_queue->messages.clear();
}

std::optional<GuiJobResult> JobReceiver::try_receive()
{
    std::lock_guard lock(m_queue->mutex);
    if (m_queue->messages.empty())
        return std::nullopt;
    GuiJobResult message = std::move(m_queue->messages.front());
    m_queue->messages.pop_front();
    return message;
}

void apply_job_result(GuiApp& app, GuiJobResult message)
{
    std::visit(
        [&app](auto& m) {
            using T = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<T, job::Status> || std::is_same_v<T, job::UpdateInstalled>) {
                if constexpr (std::is_same_v<T, job::UpdateInstalled>) {
                    app.pages.updates.installing = false;
                    if (m.result.ok())
                        app.pages.updates.installed = true;
                    else
                        m.result = make_error(fill_braces("установка: {}", { m.result.error() }));
                }
                apply_text_result(app, m.result);
            } else if constexpr (std::is_same_v<T, job::PadCreated>) {
                apply_pad_created(app, m);
            } else if constexpr (std::is_same_v<T, job::ScreenStarted>) {
                apply_screen_started(app, m);
            } else if constexpr (std::is_same_v<T, job::ReleasesChecked>) {
                apply_releases(app, m);
            } else if constexpr (std::is_same_v<T, job::UpdateDownloaded>) {
                apply_download(app, m);
            } else if constexpr (std::is_same_v<T, job::StoreCatalog>) {
                app.pages.addons.store_refreshing = false;
                app.pages.addons.store_catalog = std::move(m.entries);
                app.pages.addons.store_errors = std::move(m.errors);
            } else if constexpr (std::is_same_v<T, job::StoreInstalled>) {
                apply_store_installed(app, m);
            } else if constexpr (std::is_same_v<T, job::AppList>) {
                app.pages.control.apps_loading = false;
                app.pages.control.apps = std::move(m.apps);
            } else if constexpr (std::is_same_v<T, job::BluetoothStatus>) {
                apply_bluetooth_status(app, m);
            } else {
                apply_bluetooth_action(app, m);
            }
        },
        message);
}

bool start_job(std::string_view name, std::function<void()> body)
{
    return spawn_detached(name, ThreadRequired::No, std::move(body));
}

void check_releases_job(RepoSource source, JobSender sender)
{
    sender.send(job::ReleasesChecked { list_releases(source) });
}

void fetch_store_catalog_job(std::vector<std::string> links, JobSender sender)
{
    job::StoreCatalog catalog;
    for (const std::string& link : links) {
        auto entries = fetch_store_catalog(link);
        if (!entries.ok()) {
            catalog.errors += (catalog.errors.empty() ? "" : "; ") + entries.error();
            continue;
        }
        for (CatalogEntry& entry : entries.value())
            catalog.entries.push_back(std::move(entry));
    }
    sender.send(std::move(catalog));
}

void install_store_addon_job(CatalogEntry entry, JobSender sender)
{
    sender.send(job::StoreInstalled { install_store_entry(entry) });
}

}  // namespace trv
