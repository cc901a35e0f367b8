/*
 * Draws the updates card from app.pages.updates and moves the slow work to job threads. A check
 * fills release_check, a download fills download_path, an install sets `installed`, and
 * update_rows turns that state into the rows to show. Jobs get copies and do not touch the GuiApp:
 * each sends back a JobApply built by one of the step functions, and the page state changes when
 * that is applied. The downloading and installing flags are set before a job starts and cleared by
 * its step, or at once if the thread did not start, which keeps each of these jobs single.
 */
#include "update/page/updates_card.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/theme/widgets.hpp"
#include "instance.hpp"
#include "state.hpp"
#include "trv/http_client.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"
#include "update/page/updates_model.hpp"
#include "update/self_install.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace trv {

namespace {

constexpr size_t k_source_field_cap = 512;
constexpr char k_material_done[] = "\xee\x99\xa8";  // U+E668

void space(float height)
{
    ImGui::Dummy(ImVec2(0, height));
}

void section_rule(const ThemePalette& palette)
{
    space(4);
    space(4);
    card_rule(palette);
    space(4);
}

// An edit drops the last check and error at once, because they belong to the previous address.
// Saving and checking wait until the field is left, so neither happens for every typed character.
void draw_source_field(GuiApp& app)
{
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    std::string edited = app.pages.updates.source;
    if (text_field("##update_source", edited, k_source_field_cap, false, 0, "https://git.example.org/owner/repo")) {
        app.pages.updates.source = edited;
        app.pages.updates.release_check.reset();
        app.pages.updates.error.clear();
    }
    // Asks about the item drawn last, so no other widget may be put between the field and this
    // test. It is also true when the field is left without an edit.
    if (!ImGui::IsItemDeactivated())
        return;
    save_config_change(app, [source = app.pages.updates.source](DaemonConfig& config) { config.update_remote = source; });
    // An unusable address is saved but not checked; draw_source_line shows what is wrong with it.
    // An empty one passes, as it stands for the built-in source.
    if (parse_repo_url(app.pages.updates.source).ok())
        check_updates_async(app);
}

void draw_source_line(GuiApp& app, const ThemePalette& palette)
{
    SourceLine line = source_line(app.pages.updates.source, app.lang);
    text_label(line.text, line.ok ? palette.text_faint : palette.err);
    if (line.builtin_hint)
        text_label(tr(app.lang, "пусто — встроенный источник", "empty keeps the built-in source"), palette.text_faint);
}

void draw_check_result(GuiApp& app, const UpdateCheck& check, const ThemePalette& palette)
{
    section_rule(palette);
    if (check.newer)
        outline_tag(fill_braces("{} → {}", { check.current, check.latest }), palette.ok);
    else
        outline_tag(tr(app.lang, "последняя версия", "up to date"), palette.ok);
    ImGui::SameLine();
    // The first ten characters are the date when the forge writes an ISO 8601 time.
    text_label(std::string(utf8_prefix(check.published, 10)), palette.text_faint);
}

// The bar of the meter: filled to the share received, or a sliding segment when the size is unknown.
void draw_meter_bar(const UpdateMeter& meter, const ThemePalette& palette)
{
    float width = std::clamp(ImGui::GetContentRegionAvail().x, 140.0f, 460.0f);
    ImVec2 left = ImGui::GetCursorScreenPos();
    ImVec2 right(left.x + width, left.y + 8);
    // Reserves the area in the layout, since drawing through the draw list does not move the
    // cursor.
    ImGui::Dummy(ImVec2(width, 8));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(left, right, to_imgui_u32(palette.bg_inset));
    if (meter.total != 0) {
        // Limited to 1 because more bytes may arrive than the release announced. At 30 of 120
        // bytes and a width of 400 the filled part is 100 wide.
        float share = std::min(1.0f, static_cast<float>(meter.done) / static_cast<float>(meter.total));
        draw->AddRectFilled(left, ImVec2(left.x + share * width, right.y), to_imgui_u32(palette.accent));
    } else {
        float segment = 0.28f * width;
        // Runs from 0 to 1 in about 1.8 seconds and starts over.
        float phase = static_cast<float>(std::fmod(ImGui::GetTime() * 0.55, 1.0));
        // Moves from one segment left of the bar to its right edge. With a width of 400 the
        // segment is 112 wide, so the start goes from -112 to 400 relative to the bar and is at
        // 144 halfway. The next call clips both ends, so the segment slides in and out.
        float from = (left.x - segment) * (1 - phase) + phase * right.x;
        draw->AddRectFilled(ImVec2(std::max(from, left.x), left.y), ImVec2(std::min(from + segment, right.x), right.y),
            to_imgui_u32(premultiplied(palette.accent, 178)));
    }
    draw->AddRect(left, right, to_imgui_u32(palette.border_strong), 0, 0, 1);
}

void draw_download_meter(GuiApp& app, const ThemePalette& palette)
{
    spinner(palette.text);
    ImGui::SameLine();
    wrapped_text(tr(app.lang, "иду за обновлением", "downloading"), FontFamily::Proportional, 13, palette.text);
    UpdatesPageState& card = app.pages.updates;
    // The download thread advances this counter while the card is drawn, so it is loaded once per
    // frame and the bar and the text below share one sample. start_update_download creates the
    // counter before its job starts.
    sample_meter(card.download_meter, card.download_sample, card.download_counter->load(), card.download_size,
        std::chrono::steady_clock::now());
    draw_meter_bar(card.download_meter, palette);
    std::string text = meter_text(card.download_meter, app.lang);
    // With no text yet, the gap above it is left out too.
    if (text.empty())
        return;
    space(5);
    wrapped_text(text, FontFamily::Proportional, 11, palette.text_muted);
}

// The address comes from the forge: only https (or plain http to this computer) reaches the browser.
void open_release_page(GuiApp& app, const std::string& url)
{
    auto allowed = check_request_url(url, PlainHttp::LoopbackOnly);
    if (!allowed)
        set_toast(app, allowed.error(), false);
    else
        (void)open_url(url);
}

// `rows` alone decides which parts appear; the notes have one more condition, as a release may
// come without any.
void draw_release_rows(GuiApp& app, const UpdateCheck& check, const UpdateRows& rows, const ThemePalette& palette)
{
    if (rows.notes && !check.notes.empty())
        wrapped_text(cut_notes(check.notes), FontFamily::Proportional, 11.5f, palette.text_muted);
    if (rows.notes)
        space(6);
    if (rows.meter)
        draw_download_meter(app, palette);
    if (rows.download) {
        if (primary_button(tr(app.lang, "скачать обновление", "download update"), palette.primary_bg, palette.primary_text).clicked)
            start_update_download(app);
        ImGui::SameLine();
        if (outline_button(tr(app.lang, "страница релиза", "release page"), palette.text, palette.border_strong).clicked)
            open_release_page(app, check.page_url);
    }
}

void draw_restart_block(GuiApp& app, const ThemePalette& palette)
{
    space(6);
    space(4);
    card_rule(palette);
    space(4);
    wrapped_text(tr(app.lang, "обновление установлено — остался перезапуск", "the update is installed — only a restart is left"),
        FontFamily::Proportional, 13.5f, palette.ok);
    space(6);
    if (primary_button(tr(app.lang, "перезапустить", "restart"), palette.primary_bg, palette.primary_text).clicked)
        restart_daemon_from_gui(app);
}

void draw_install_block(GuiApp& app, const ThemePalette& palette)
{
    section_rule(palette);
    draw_styled(icon_text(k_material_done, palette.ok, 15));
    ImGui::SameLine();
    text_label(tr(app.lang, "обновление скачано и готово к установке", "the update is downloaded and ready to install"), palette.text_muted);
    code_label(app.pages.updates.download_path, palette.text_faint);
    if (primary_button(tr(app.lang, "установить", "install"), palette.primary_bg, palette.primary_text).clicked)
        start_update_install(app);
    ImGui::SameLine();
    // Opens the updates folder under the data directory; it is not derived from download_path.
    if (outline_button(tr(app.lang, "открыть папку", "open folder"), palette.text, palette.border_strong).clicked)
        (void)open_url((data_dir() / "updates").string());
}

}  // namespace

void draw_updates_card(GuiApp& app, const ThemePalette& palette)
{
    wrapped_text(tr(app.lang, "обновления", "updates"), FontFamily::Proportional, 15, palette.text_strong);
    ImGui::SameLine();
    outline_tag(fill_braces("v{}", { k_version }), palette.text_muted);
    ImGui::SameLine();
    if (outline_button(tr(app.lang, "проверить", "check"), palette.text, palette.border_strong).clicked)
        check_updates_async(app);
    draw_source_field(app);
    draw_source_line(app, palette);

    // Computed after the button and the source field, so an edit made in this frame already
    // counts. The state is passed as plain booleans, and `newer` reads the check only when there
    // is one.
    UpdateRows rows = update_rows({
        .checking = app.pages.updates.check_running,
        .has_error = !app.pages.updates.error.empty(),
        .has_check = app.pages.updates.release_check.has_value(),
        .newer = app.pages.updates.release_check && app.pages.updates.release_check->newer,
        .downloading = app.pages.updates.downloading,
        .installed = app.pages.updates.installed,
        .has_file = !app.pages.updates.download_path.empty(),
    });
    if (rows.checking) {
        spinner(palette.text_muted);
        ImGui::SameLine();
        text_label(tr(app.lang, "проверяю релизы…", "checking releases…"), palette.text_muted);
    }
    if (rows.error)
        text_label(app.pages.updates.error, palette.err);
    // The later blocks all depend on a check result, so clearing it, as an edit of the source
    // does, hides the download and install rows as well.
    if (!app.pages.updates.release_check)
        return;
    // The calls below use this reference, so none of them may reset or replace release_check while
    // the card is being drawn.
    const UpdateCheck& check = *app.pages.updates.release_check;
    draw_check_result(app, check, palette);
    draw_release_rows(app, check, rows, palette);
    // Restart comes before install: once the new file is in place, offering to install it again
    // would make no sense.
    if (rows.restart)
        draw_restart_block(app, palette);
    else if (rows.install)
        draw_install_block(app, palette);
}

// The plan is made before any state changes, so a release that cannot be downloaded only shows a
// toast and leaves the card as it was.
void start_update_download(GuiApp& app)
{
    if (!app.pages.updates.release_check)
        return;
    auto planned = plan_update_download(app.pages.updates.release_check->assets);
    if (!planned) {
        // Picks the asset again only to tell the two failures apart: no suitable file gets a
        // translated sentence, anything else the planner's own text.
        bool no_asset = !pick_release_asset(app.pages.updates.release_check->assets);
        set_toast(app,
            no_asset ? tr(app.lang, "в релизе нет файла для этого компьютера", "the release has no file for this computer")
                     : fill_braces("скачивание: {}", { planned.error() }),
            false);
        return;
    }
    // A second call during a download is ignored; going on would replace the counter that the
    // running job reports to.
    if (app.pages.updates.downloading)
        return;
    app.pages.updates.downloading = true;
    // Read before `planned` is moved into the job below. A size of 0 means unknown and gives the
    // sliding bar.
    app.pages.updates.download_size = planned->asset.size;
    app.pages.updates.download_meter = {};
    app.pages.updates.download_sample.reset();
    // A fresh counter for each download, shared with the job, so a job keeps its own alive
    // whatever the page holds later.
    app.pages.updates.download_counter = std::make_shared<std::atomic<uint64_t>>(0);
    if (!start_job("trv-gui-download", [download = std::move(planned.value()), counter = app.pages.updates.download_counter, sender = app.job_tx] {
            download_update_job(download, counter, sender);
        }))
        app.pages.updates.downloading = false;
}

// Needs the release check as well as the file, because the job finds the published checksum
// through the release's assets. Both are copied into the job, so a later edit of the source does
// not affect an install in progress.
void start_update_install(GuiApp& app)
{
    if (app.pages.updates.installing || !app.pages.updates.release_check)
        return;
    app.pages.updates.installing = true;
    if (!start_job("trv-gui-install", [file = app.pages.updates.download_path, assets = app.pages.updates.release_check->assets, sender = app.job_tx] {
            install_update_job(file, assets, sender);
        }))
        app.pages.updates.installing = false;
}

// The quit marker is sent only after restart_daemon has succeeded, so a failed restart leaves the
// running daemon in place and tells the user why.
void restart_daemon_from_gui(GuiApp& app)
{
    auto restarted = restart_daemon();
    if (!restarted) {
        // This one error is a known constant and gets a translated hint; other errors are shown as
        // they come.
        std::string why = restarted.error() == k_daemon_file_missing
            ? tr(app.lang, "не нашёл файл демона — запустите его вручную", "could not find the daemon file — start it by hand")
            : restarted.error();
        set_toast(app, fill_braces("{}: {}", { tr(app.lang, "не удалось перезапустить", "could not restart"), why }), false);
        return;
    }
    app.state->log->log("info", fill_braces("перезапуск: {}", { restarted.value() }));
    set_toast(app, tr(app.lang, "демон перезапускается", "the daemon is restarting"), true);
    (void)send_command_marker("quit");
}

// Only builds the closure; nothing changes until it is applied to the GuiApp. It is mutable so
// that the check can be moved out, which means it may be applied only once. After a failure the
// previous release_check stays, with the error beside it.
JobApply release_check_step(Result<UpdateCheck> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) mutable {
        app.pages.updates.check_running = false;
        if (!outcome.ok()) {
            app.pages.updates.error = outcome.error();
            return;
        }
        app.pages.updates.error.clear();
        UpdateCheck& check = outcome.value();
        // The flag stays set after the first toast, so later checks do not announce an update
        // again.
        if (check.newer && !app.pages.updates.notified) {
            app.pages.updates.notified = true;
            set_toast(app, fill_braces("доступно обновление {} (сейчас {})", { check.latest, check.current }), true);
        }
        app.pages.updates.release_check = std::move(check);
    };
}

// On success the stored path is what makes update_rows see a file to install. The meter and its
// sample are cleared so that the next download does not start from old speed data.
JobApply download_step(Result<DownloadedFile> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        app.pages.updates.downloading = false;
        if (!outcome.ok()) {
            set_toast(app, fill_braces("скачивание: {}", { outcome.error() }), false);
            return;
        }
        app.pages.updates.download_meter = {};
        app.pages.updates.download_sample.reset();
        app.pages.updates.download_path = outcome->path;
        app.pages.updates.download_size = outcome->size;
        set_toast(app, tr(app.lang, "обновление скачано", "update downloaded"), true);
    };
}

// A successful outcome carries the text for the toast. A failure clears only the running flag, so
// the install can be tried again with the same file.
JobApply install_step(Result<std::string> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        app.pages.updates.installing = false;
        if (outcome.ok()) {
            app.pages.updates.installed = true;
            set_toast(app, outcome.value(), true);
        } else {
            set_toast(app, fill_braces("установка: {}", { outcome.error() }), false);
        }
    };
}

// Blocks on the network, so it belongs on a job thread. The outcome is sent whether it is a result
// or an error, since release_check_step is what clears check_running.
void check_releases_job(RepoSource source, JobSender sender)
{
    sender.send(release_check_step(list_releases(source)));
}

// Holds the counter by shared_ptr, so the number it writes to outlives any change on the page.
// Both branches send a step; without one the card would stay in its downloading state.
void download_update_job(UpdateDownload download, std::shared_ptr<std::atomic<uint64_t>> counter, JobSender sender)
{
    auto written = download_update(download, *counter);
    if (!written)
        sender.send(download_step(written.take_error()));
    else
        sender.send(download_step(DownloadedFile { download.target.string(), written.value() }));
}

// The inner lambda gives TRY a function to return from, so an early error still reaches the send
// below and `installing` is cleared. The checksum is looked up by the downloaded file's name
// before the program file is located, so a lookup that fails ends the job with nothing replaced.
void install_update_job(std::string file, std::vector<ReleaseAsset> assets, JobSender sender)
{
    auto installed = [&]() -> Result<std::string> {
        std::filesystem::path downloaded(file);
        std::string expected = TRY(published_sha256(assets, downloaded.filename().string()));
        auto target = TRY(program_file());
        return install_program_file(downloaded, expected, target);
    }();
    sender.send(install_step(std::move(installed)));
}

}  // namespace trv
