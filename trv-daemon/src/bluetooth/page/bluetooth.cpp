/*
 * Draws the bluetooth page and moves its slow work to job threads. Each frame first starts a
 * status read if one is due, then draws the adapter card and the device list, which only note a
 * clicked action or removal question in a BluetoothRequest; the request is applied once drawing is
 * done. Jobs do not touch the page: they send back a step, made by bluetooth_status_step or
 * bluetooth_action_step, that updates app.pages.bluetooth when it is applied. The refreshing flag
 * and the pending action mark work under way.
 */
#include "bluetooth/actions.hpp"
#include "bluetooth/page/bluetooth_model.hpp"
#include "bluetooth/page/bluetooth_page.hpp"
#include "bluetooth/status_cache.hpp"
#include "gui/app.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/widgets.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

JobApply bluetooth_status_step(Result<BluetoothStatus> outcome)
{
    // The lambda is mutable because it moves the status out of its capture, so a step is good for
    // one application.
    return [outcome = std::move(outcome)](GuiApp& app) mutable {
        app.pages.bluetooth.refreshing = false;
        // Set after a failure as well: the read counts as done, and the last good status stays on
        // the page beside the new message.
        app.pages.bluetooth.loaded = true;
        app.pages.bluetooth.refreshed_at = std::chrono::steady_clock::now();
        if (outcome.ok()) {
            // Copied before the next line moves the status away, error text included.
            app.pages.bluetooth.message = outcome->error;
            app.pages.bluetooth.status = std::move(outcome.value());
        } else {
            app.pages.bluetooth.message = outcome.error();
        }
    };
}

JobApply bluetooth_action_step(Result<std::string> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        app.pages.bluetooth.action.reset();
        // Forgets the last read, so the page no longer counts its status as loaded after an
        // action, whether it succeeded or failed.
        app.pages.bluetooth.loaded = false;
        app.pages.bluetooth.refreshed_at.reset();
        if (outcome.ok()) {
            set_toast(app, outcome.value(), true);
            // Only success closes the removal question; after a failed action it stays open.
            app.pages.bluetooth.confirm.reset();
        } else {
            set_toast(app, outcome.error(), false);
        }
    };
}

namespace {

// bluetoothctl runs only here, on job threads: the cached status (which may start a background read),
// and one action followed by a fresh read of the cache.
void start_status_job(GuiApp& app)
{
    // Set before the job starts, so the following frames know a read is under way. The status step
    // clears it, or the check below does when no job could be started and no step will come.
    app.pages.bluetooth.refreshing = true;
    auto part = app.state->bluetooth;
    // The job holds its own copies of the shared part, the sender and the language, and does not
    // reach into app from its thread.
    bool started = start_job("trv-gui-bt", [part, sender = app.job_tx, lang = app.lang] {
        sender.send(bluetooth_status_step(bluetooth_status(part, lang)));
    });
    if (!started)
        app.pages.bluetooth.refreshing = false;
}

void start_action_job(GuiApp& app, const BluetoothPending& action)
{
    auto part = app.state->bluetooth;
    // The parameter refers to the page's own pending action, which may be reset while the job
    // runs, so the lambda captures a copy.
    bool started = start_job("trv-gui-bt-act", [part, sender = app.job_tx, lang = app.lang, action] {
        mark_bluetooth_stale(*part);
        auto result = bluetooth_run_action(action.first, action.second, lang);
        // Marked again after the run, since a status read that finished meanwhile may describe the
        // time before the action took effect.
        mark_bluetooth_stale(*part);
        start_bluetooth_refresh(part, lang);
        sender.send(bluetooth_action_step(std::move(result)));
    });
    // Without a job no step would arrive to clear the pending action, and the page would show it
    // as running for good.
    if (!started)
        app.pages.bluetooth.action.reset();
}

// Measures the caption on one line at size 13 and adds the frame padding of both sides. It must
// stay in step with how the buttons are drawn, since the right alignment is computed from it.
float button_width(const PageButton& button, Language lang)
{
    std::string label = caption_case(tr(lang, button.ru, button.en));
    return font(FontFamily::Proportional, 13)->CalcTextSizeA(13, 1e9f, 0, label.c_str()).x
        + 2 * ImGui::GetStyle().FramePadding.x;
}

// Moves the cursor on the current line so that `width` ends at the right edge (never leftwards).
void place_at_right(float right_edge, float width)
{
    ImVec2 at = ImGui::GetCursorScreenPos();
    // With the right edge at 600 and a width of 180, a cursor at 300 moves to 420, while one at
    // 500 stays put and the content runs past the edge.
    ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right_edge - width), at.y));
}

bool draw_button(const PageButton& button, Language lang, const ThemePalette& palette)
{
    const char* label = tr(lang, button.ru, button.en);
    if (button.filled)
        return primary_button(label, palette.primary_bg, palette.primary_text).clicked;
    return outline_button(label, palette.text, palette.border_strong).clicked;
}

// What a click on a page button asks for.
void ask(BluetoothRequest& request, const PageButton& button, const std::string& address)
{
    switch (button.role) {
    case ButtonRole::Action: request.action = BluetoothPending { std::string(button.action), address }; break;
    case ButtonRole::AskRemove: request.confirm = std::optional<std::string>(address); break;
    // An empty optional asks for the open question to be closed, whereas the case above stores the
    // address to ask about.
    case ButtonRole::CancelRemove: request.confirm = std::optional<std::string>(); break;
    }
}

void draw_adapter_header(GuiApp& app, const ThemePalette& palette, float right_edge)
{
    draw_styled(small_text(tr(app.lang, "адаптер", "adapter"), palette.text_faint));
    if (app.pages.bluetooth.refreshing || app.pages.bluetooth.action) {
        ImGui::SameLine();
        spinner(palette.text_muted);
    }
    PageButton refresh { "обновить", "refresh" };
    ImGui::SameLine();
    place_at_right(right_edge, button_width(refresh, app.lang));
    // Bypasses the request: it only clears the load marks. The due check has already run for this
    // frame, so a read starts with the next one at the earliest.
    if (draw_button(refresh, app.lang, palette)) {
        app.pages.bluetooth.loaded = false;
        app.pages.bluetooth.refreshed_at.reset();
    }
}

void draw_adapter_state(GuiApp& app, const BluetoothStatus& status, const ThemePalette& palette, BluetoothRequest& request)
{
    wrapped_text(ellipsize(status.adapter, k_bluetooth_name_chars), FontFamily::Proportional, 11.5f, palette.text_muted);
    ImGui::SameLine();
    if (status.powered)
        text_label(tr(app.lang, "включён", "on"), palette.ok);
    else
        text_label(tr(app.lang, "выключен", "off"), palette.text_faint);
    if (status.discovering) {
        ImGui::SameLine();
        text_label(tr(app.lang, "идёт поиск", "scanning"), palette.accent);
    }
    auto [scan, power] = adapter_buttons(status);
    // Adapter actions carry an empty address, which is how the pending action is later told apart
    // from a device's.
    if (draw_button(scan, app.lang, palette))
        ask(request, scan, "");
    ImGui::SameLine();
    if (draw_button(power, app.lang, palette))
        ask(request, power, "");
    // Only a pending scan or scan_off adds a spinner here; a pending power action shows just the
    // one in the header.
    if (app.pages.bluetooth.action && app.pages.bluetooth.action->second.empty()
        && (app.pages.bluetooth.action->first == "scan" || app.pages.bluetooth.action->first == "scan_off")) {
        ImGui::SameLine();
        spinner(palette.accent);
    }
    if (status.discovering) {
        text_label(tr(app.lang, "держите устройство рядом и включите на нём режим сопряжения — оно появится в списке само.",
                       "hold the device nearby and put it in pairing mode — it will appear in the list by itself."),
            palette.text_faint);
    }
}

void draw_adapter_card(GuiApp& app, const ThemePalette& palette, BluetoothRequest& request)
{
    card_frame(palette, [&] {
        // Taken before the first widget, while the cursor still stands at the left edge of the
        // card's content.
        float right_edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
        draw_adapter_header(app, palette, right_edge);
        // Also covers the time before the first successful read, when there is no status at all.
        if (!app.pages.bluetooth.status || !app.pages.bluetooth.status->available)
            text_label(tr(app.lang, "bluetooth недоступен; проверьте bluez и адаптер.", "bluetooth is unavailable; check bluez and the adapter."),
                palette.text_muted);
        else
            draw_adapter_state(app, *app.pages.bluetooth.status, palette, request);
        // Shown with either branch above, so an error can stand next to the status of an earlier
        // read.
        if (!app.pages.bluetooth.message.empty())
            text_label(ellipsize(app.pages.bluetooth.message, k_bluetooth_error_chars), palette.warn);
    });
    ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));
}

void draw_device_badges(GuiApp& app, const BluetoothDevice& device, const ThemePalette& palette)
{
    // Each badge puts itself on the current line, so one that is absent leaves no gap.
    if (device.connected) {
        ImGui::SameLine();
        text_label(tr(app.lang, "подключено", "connected"), palette.ok);
    }
    if (device.paired) {
        ImGui::SameLine();
        text_label(tr(app.lang, "спарено", "paired"), palette.accent);
    }
    if (device.battery) {
        ImGui::SameLine();
        text_label(std::to_string(*device.battery) + "%", battery_colour(*device.battery, palette));
    }
    // Matches the device a pending action was asked for; an adapter action has an empty address
    // and marks no listed device.
    if (app.pages.bluetooth.action && app.pages.bluetooth.action->second == device.address) {
        ImGui::SameLine();
        spinner(palette.accent);
        ImGui::SameLine();
        text_label(tr(app.lang, "выполняется…", "working…"), palette.accent);
    }
}

void draw_device_row(GuiApp& app, const BluetoothDevice& device, const ThemePalette& palette, BluetoothRequest& request)
{
    float right_edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
    draw_styled(icon_text(device_glyph(device), device.connected ? palette.ok : palette.text_faint, 20));
    ImGui::SameLine();
    // The group makes title and address one item, so the badges and buttons continue to the right
    // of both lines.
    ImGui::BeginGroup();
    wrapped_text(device_title(device), FontFamily::Proportional, 14.5f, palette.text_strong);
    wrapped_text(ellipsize(device.address, k_bluetooth_name_chars), FontFamily::Proportional, 10.5f, palette.text_faint);
    ImGui::EndGroup();
    draw_device_badges(app, device, palette);

    // With no question open the optional is empty and equals no address, so at most the
    // asked-about device gets the confirming buttons.
    auto buttons = device_row_buttons(device, app.pages.bluetooth.confirm == device.address);
    float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Starts one gap below zero because n buttons have n - 1 gaps: widths 80 and 90 with a spacing
    // of 8 give -8 + 88 + 98 = 178.
    float total = -spacing;
    for (const PageButton& button : buttons)
        total += button_width(button, app.lang) + spacing;
    ImGui::SameLine();
    place_at_right(right_edge, total);
    // Drawn in reverse, so the first button of the list ends up at the right edge.
    for (auto button = buttons.rbegin(); button != buttons.rend(); ++button) {
        if (button != buttons.rbegin())
            ImGui::SameLine();
        if (draw_button(*button, app.lang, palette))
            ask(request, *button, device.address);
    }
}

void draw_device_list(GuiApp& app, const ThemePalette& palette, BluetoothRequest& request)
{
    if (!app.pages.bluetooth.status || app.pages.bluetooth.status->devices.empty()) {
        card_frame(palette, [&] {
            text_label(tr(app.lang, "устройств пока нет. включите bluetooth и запустите поиск.", "no devices yet. turn bluetooth on and scan."),
                palette.text_muted);
        });
        return;
    }
    // The reference holds for the whole loop because clicks are only noted in the request and
    // nothing here replaces the status.
    const std::vector<BluetoothDevice>& devices = app.pages.bluetooth.status->devices;
    for (size_t i = 0; i < devices.size(); ++i) {
        // Rows repeat the same button labels; the index gives each row its own ImGui IDs, so that
        // a click reaches the right device. The PopID below must match it.
        ImGui::PushID(static_cast<int>(i));
        card_frame(palette, [&] {
            draw_device_row(app, devices[i], palette, request);
            if (devices[i].blocked)
                text_label(tr(app.lang, "устройство заблокировано в bluez — сначала разблокируйте его в системе.",
                               "the device is blocked in bluez — unblock it in the system first."),
                    palette.warn);
        });
        ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        ImGui::PopID();
    }
}

}  // namespace

void draw_bluetooth_page(GuiApp& app, const PageView& view)
{
    BluetoothPageState& page = app.pages.bluetooth;
    // A snapshot taken before drawing, so clicks made in this frame do not affect its due check.
    BluetoothRefreshState refresh { page.refreshed_at, page.loaded, page.refreshing, page.action.has_value() };
    if (bluetooth_status_due(refresh, BluetoothClock::now()))
        start_status_job(app);

    // Starts empty each frame and gathers the clicks of both drawing calls.
    BluetoothRequest request;
    draw_adapter_card(app, view.palette, request);
    draw_device_list(app, view.palette, request);
    // Applied after drawing, so the confirmation and pending action do not change halfway through
    // the rows. A true result must leave page.action filled, as it is dereferenced at once.
    if (apply_bluetooth_request(request, page.status, page.confirm, page.action))
        start_action_job(app, *page.action);
}

}  // namespace trv
