/*
 * Draws the Home Assistant page and starts the jobs behind its buttons. A frame first brings the
 * page's copy of the shared data up to date, then draws the four cards, and last applies a
 * category move left in pending_move. Requests to the server run in jobs that get copies or shared
 * pointers of what they need, so drawing does not wait for the network. The fetching flag is
 * shared with the fetch job and tells the page when to copy again.
 */
#include "gui/pages/pages.hpp"

#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "ha/ha.hpp"
#include "ha/page/ha_model.hpp"
#include "ha/page/ha_page.hpp"
#include "state.hpp"
#include "trv/text.hpp"

#include <imgui.h>

namespace trv {

namespace {

constexpr size_t k_url_field_cap = 2048;
constexpr size_t k_token_field_cap = 4096;

// Copies the shared data at most every 6 s. The copy holds the lock only for pointer and small-list copies;
// states older than 8 s start one fetch job (never more than one), which records what it gets, and the
// page copies again as soon as it has.
void sync_ha_page(GuiApp& app)
{
    auto now = std::chrono::steady_clock::now();
    // True in the first frame that finds a started fetch finished. It bypasses the 6 s wait, so a
    // fetch done after 1 s shows at once instead of up to 5 s later.
    bool fetched = app.pages.ha.fetch_started && !app.pages.ha.fetching->load();
    if (!fetched && !ha_older_than(app.pages.ha.refreshed_at, now, k_ha_sync_every))
        return;
    app.pages.ha.fetch_started = false;
    std::shared_ptr<const HaEntityList> entities;
    std::optional<HaClient> fetch_with;
    {
        HaPart& ha = *app.state->ha;
        std::lock_guard lock(ha.mutex);
        // A refused token is left alone, as the refresh thread leaves it: each try is a failed login there.
        // A pass of the refresh thread that is running will record soon enough.
        bool stale = ha_older_than(ha.state.states_at, now, k_ha_states_stale);
        if (ha.state.client && stale && !ha.state.token_refused && !ha.state.refreshing)
            fetch_with = ha.state.client;
        entities = ha.state.entities;
        app.pages.ha.categories = ha.state.categories;
        app.pages.ha.presets = ha.state.presets;
    }
    // The exchange sets the flag and reads its old value in one step, so no second job starts
    // while one still holds it.
    if (fetch_with && !app.pages.ha.fetching->exchange(true)) {
        app.pages.ha.fetch_started = start_job("trv-gui-ha-fetch", [state = app.state, client = std::move(*fetch_with), running = app.pages.ha.fetching] {
            ha_fetch_job(state, client, running);
        });
        // No job exists to lower the flag, and a flag left up would block later fetches from this
        // page.
        if (!app.pages.ha.fetch_started)
            app.pages.ha.fetching->store(false);
    }
    // The list is const behind its pointer, so an equal pointer means an unchanged list and the
    // index can stay.
    if (entities != app.pages.ha.entities) {
        app.pages.ha.entities = std::move(entities);
        app.pages.ha.index = build_ha_list_index(app.pages.ha.entities->entities());
    }
    app.pages.ha.refreshed_at = now;
}

void draw_ha_connection_state(GuiApp& app, const HaStatus& status, const ThemePalette& palette)
{
    ha_card_heading(tr(app.lang, "подключение", "connection"), palette);
    ImGui::SameLine();
    // The order matters: a configured client whose newest fetch did not succeed falls through to
    // the error tag.
    if (status.connected)
        outline_tag(tr(app.lang, "онлайн", "online"), palette.ok);
    else if (status.configured)
        outline_tag(tr(app.lang, "ошибка", "error"), palette.err);
    else
        outline_tag(tr(app.lang, "не настроен", "not set"), palette.text_muted);
}

void draw_ha_token_field(GuiApp& app, const ThemePalette& palette)
{
    stored_text_field("##ha_token", app.pages.ha.token,
        stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.ha.token; }), k_token_field_cap,
        !app.pages.ha.token_visible, 420);
    ImGui::SameLine();
    // The field was already drawn with the old value, so a click shows from the next frame on.
    if (ha_small_button(small_text(app.pages.ha.token_visible ? "hide" : "show", palette.text_muted), "##ha_token_visible"))
        app.pages.ha.token_visible = !app.pages.ha.token_visible;
}

void start_ha_connect(GuiApp& app)
{
    // The job gets its own trimmed copies: the fields may be edited while it runs, and a pasted
    // space or line break would otherwise become part of the token.
    std::string url = trim_copy(app.pages.ha.url.text);
    std::string token = trim_copy(app.pages.ha.token.text);
    set_toast(app, tr(app.lang, "проверяю home assistant…", "checking home assistant…"), true);
    start_job("trv-gui-ha-connect", [sender = app.job_tx, state = app.state, url = std::move(url), token = std::move(token), lang = app.lang] {
        ha_connect_job(sender, state, url, token, lang);
    });
}

void draw_ha_connect_buttons(GuiApp& app, const HaStatus& status, const ThemePalette& palette)
{
    if (primary_button(tr(app.lang, "подключить", "connect"), palette.primary_bg, palette.primary_text).clicked)
        start_ha_connect(app);
    ImGui::SameLine();
    // Unlike connect, the test job is not given the text of the fields.
    if (outline_button(tr(app.lang, "проверить", "test"), palette.text, palette.border_strong).clicked)
        start_job("trv-gui-ha-test", [sender = app.job_tx, state = app.state, lang = app.lang] { ha_test_job(sender, state, lang); });
    if (!status.error.empty()) {
        ImGui::SameLine();
        text_label(ha_cut(status.error), status.connected ? palette.ok : palette.err);
    }
}

void draw_ha_connection_card(GuiApp& app, const HaStatus& status, const ThemePalette& palette)
{
    card_frame(palette, [&] {
        draw_ha_connection_state(app, status, palette);
        ImGui::Dummy(ImVec2(0, 6));
        draw_styled(small_text(tr(app.lang, "адрес", "url"), palette.text_faint));
        stored_text_field("##ha_url", app.pages.ha.url,
            stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.ha.url; }), k_url_field_cap,
            false, 0, "http://homeassistant.local:8123");
        ImGui::Dummy(ImVec2(0, 6));
        draw_styled(small_text(tr(app.lang, "долгоживущий токен", "long-lived token"), palette.text_faint));
        draw_ha_token_field(app, palette);
        ImGui::Dummy(ImVec2(0, 8));
        draw_ha_connect_buttons(app, status, palette);
    });
}

void apply_ha_category_move(GuiApp& app)
{
    // The exchange empties the request as it is read, so one choice is applied and saved once, not
    // again in the following frames.
    auto move = std::exchange(app.pages.ha.pending_move, std::nullopt);
    if (!move)
        return;
    ha_move_to_category(app.pages.ha.categories, move->first, move->second);
    save_ha_categories(app);
}

}  // namespace

bool ha_small_button(const StyledText& text, const char* id)
{
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(text.colour));
    ImGui::PushFont(font(text.family, text.size));
    // ImGui hides a label from "##" on but counts that part in the widget's ID, which keeps
    // buttons with the same text apart.
    std::string label = text.text + id;
    bool clicked = compact_button(label.c_str());
    ImGui::PopFont();
    ImGui::PopStyleColor();
    return clicked;
}

void ha_card_heading(std::string_view text, const ThemePalette& palette)
{
    ImGui::PushFont(font(FontFamily::Proportional, 15));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text_strong));
    // The end pointer is needed because a string_view need not end in a zero byte.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void draw_home_assistant_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    sync_ha_page(app);
    draw_ha_connection_card(app, view.status.ha, palette);
    ImGui::Dummy(ImVec2(0, 10));
    draw_ha_categories_card(app, palette);
    ImGui::Dummy(ImVec2(0, 10));
    draw_ha_presets_card(app, palette);
    ImGui::Dummy(ImVec2(0, 10));
    draw_ha_entities_card(app, palette);
    // Runs after the entity rows are drawn, so a move does not change the categories while a card
    // is using them.
    apply_ha_category_move(app);
}

}  // namespace trv
