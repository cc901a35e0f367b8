// The store card of the addons page: the store list, the add form, the combined catalog and its installs.
#include "addons/page/addons_page.hpp"

#include "addons/page/stores_model.hpp"
#include "gui/actions.hpp"
#include "gui/adapters.hpp"
#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "state.hpp"
#include "trv/templates.hpp"
#include "trv/text.hpp"

#include <imgui.h>

#include <cmath>

namespace trv {

namespace {

constexpr size_t k_link_cap = 2048;  // bytes of the link field
constexpr size_t k_store_status_chars = 220;
const char* const k_store_glyph = "\uE8D1";

// Runs the install in a job, whose step reports back on the UI side. On false no step will ever
// arrive, so the caller must clear installing_store_entry itself.
bool start_store_install(GuiApp& app, CatalogEntry entry)
{
    return start_job("trv-gui-store-add", [entry = std::move(entry), sender = app.job_tx] {
        sender.send(store_install_step(install_store_entry(entry)));
    });
}

void draw_store_header(GuiApp& app, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "магазин", "store"), palette.text_muted));
    if (app.pages.addons.store_refreshing) {
        ImGui::SameLine();
        spinner(palette.text_muted);
    }
    ImGui::SameLine();
    if (outline_button(tr(app.lang, "обновить", "refresh"), palette.text, palette.border_strong).clicked) {
        // Forgetting the last refresh time first makes the request count as if no refresh had
        // happened yet.
        app.pages.addons.stores_refreshed_at.reset();
        refresh_stores_async(app);
    }
}

void draw_store_add_form(GuiApp& app, const ThemePalette& palette)
{
    text_field("##store_link", app.pages.addons.store_link, k_link_cap, false, 380,
        tr(app.lang, "ссылка на магазин или на файл .trvaddon", "a store URL or a .trvaddon file"));
    ImGui::SameLine();
    // Worked out anew each frame, so the button's caption follows the text as it is typed;
    // submit_store_form decides again from the trimmed link.
    StoreFormAction action = store_form_action(app.pages.addons.store_link);
    if (primary_button(store_form_caption(app.lang, action), palette.primary_bg, palette.primary_text).clicked)
        submit_store_form(app);
}

// Draws one catalog entry as a box. A click only copies the entry to `chosen`; draw_store_card
// starts the install after the card is drawn.
void draw_package(GuiApp& app, const CatalogEntry& entry, float width, const ThemePalette& palette, std::optional<CatalogEntry>& chosen)
{
    inset_box(width, palette, [&] {
        draw_styled({ entry.name, FontFamily::Proportional, 14.5f, palette.text_strong });
        std::string blurb = package_blurb(entry);
        if (!blurb.empty())
            draw_styled({ blurb, FontFamily::Proportional, 12, palette.text_muted });
        std::string details = package_details(entry);
        if (!details.empty()) {
            draw_styled({ details, FontFamily::Proportional, 12, palette.text_muted });
            // Only after drawn details, so that the button or spinner stands beside them, and
            // otherwise on a line of its own.
            ImGui::SameLine();
        }
        // An empty optional equals no id, so with no install under way the entries show their
        // buttons.
        if (app.pages.addons.installing_store_entry == entry.id)
            spinner(palette.text_muted);
        else if (outline_button(tr(app.lang, "установить", "install"), palette.text, palette.border_strong).clicked)
            chosen = entry;
    });
}

void draw_catalog_grid(GuiApp& app, const ThemePalette& palette, std::optional<CatalogEntry>& chosen)
{
    float width = ImGui::GetContentRegionAvail().x - 14;  // the card's right margin
    // Must be at least 1, as the loop takes the index modulo this number.
    int columns = catalog_columns(width);
    float cell = catalog_cell_width(width, columns);
    for (size_t i = 0; i < app.pages.addons.store_catalog.size(); ++i) {
        // With three columns, entries 0, 3 and 6 begin a row and the others join the one before
        // them. A new row first takes back ImGui's own item spacing and then adds 6: with a
        // spacing of 10 the cursor moves up by 4.
        if (i % static_cast<size_t>(columns) != 0)
            ImGui::SameLine(0, 8);
        else if (i > 0)
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 6);  // rows 6 apart
        // The install buttons share one caption; the index keeps them apart.
        ImGui::PushID(static_cast<int>(i));
        draw_package(app, app.pages.addons.store_catalog[i], cell, palette, chosen);
        ImGui::PopID();
    }
}

}  // namespace

JobApply store_install_step(Result<AddonManifest> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        // Cleared on success and failure alike; left set, it would make install_catalog_entry turn
        // down further installs.
        app.pages.addons.installing_store_entry.reset();
        if (outcome.ok())
            finish_addon_install(app, outcome.value());
        else
            set_toast(app, outcome.error(), false);
    };
}

JobApply store_catalog_step(std::vector<CatalogEntry> entries, std::string errors)
{
    // Mutable, so that the captured catalog and errors can be moved into the page; the step is
    // therefore good for a single run.
    return [entries = std::move(entries), errors = std::move(errors)](GuiApp& app) mutable {
        app.pages.addons.store_refreshing = false;
        // The new catalog replaces the old one whole, so entries of a link that failed this time
        // disappear and its error is shown instead.
        app.pages.addons.store_catalog = std::move(entries);
        app.pages.addons.store_errors = std::move(errors);
    };
}

// A failing link adds its error and the loop goes on. With three links of which the second fails,
// the catalog holds the entries of the first and third, and the errors are that one message; a
// further failure would be joined to it by "; ".
void fetch_store_catalog_job(std::vector<std::string> links, JobSender sender)
{
    std::vector<CatalogEntry> catalog;
    std::string errors;
    for (const std::string& link : links) {
        auto entries = fetch_store_catalog(link);
        if (!entries.ok()) {
            errors += (errors.empty() ? "" : "; ") + entries.error();
            continue;
        }
        for (CatalogEntry& entry : entries.value())
            catalog.push_back(std::move(entry));
    }
    // Sent even when there were no links or all of them failed, because this step is what ends
    // store_refreshing.
    sender.send(store_catalog_step(std::move(catalog), std::move(errors)));
}

void submit_store_form(GuiApp& app)
{
    std::string typed = trim_copy(app.pages.addons.store_link);
    // Checked on the trimmed text before anything is changed; a refused link stays in the field.
    if (auto refusal = store_link_refusal(typed, app.lang)) {
        set_toast(app, *refusal, false);
        return;
    }
    if (store_form_action(typed) == StoreFormAction::InstallFile) {
        // A direct link has no catalog entry to name, so the typed link itself marks the install
        // as under way.
        app.pages.addons.installing_store_entry = typed;
        if (!start_store_install(app, link_entry(typed)))
            app.pages.addons.installing_store_entry.reset();
        app.pages.addons.store_link.clear();
        return;
    }
    // Asks the current configuration rather than the frame's copy.
    if (store_already_added(config_snapshot(*app.state->config).addons.repos, typed)) {
        set_toast(app, tr(app.lang, "магазин уже добавлен", "store already added"), true);
        return;
    }
    // A failed save says so and adds nothing; the typed link stays in the field for another try.
    if (!save_config_change(app, [&](DaemonConfig& config) { add_store_link(config.addons.repos, typed); }))
        return;
    app.pages.addons.store_link.clear();
    app.pages.addons.stores_refreshed_at.reset();
    refresh_stores_async(app);
}

void remove_store(GuiApp& app, const std::string& link)
{
    // After a failed save the store is still configured, so its entries must stay as well.
    if (!save_config_change(app, [&](DaemonConfig& config) { remove_store_link(config.addons.repos, link); }))
        return;
    // Takes the store's packages off the page at once, without waiting for a fetch. The cleared
    // time then lets draw_store_card ask again whether a refresh is due.
    drop_store_entries(app.pages.addons.store_catalog, link);
    app.pages.addons.stores_refreshed_at.reset();
}

void install_catalog_entry(GuiApp& app, const CatalogEntry& entry)
{
    if (app.pages.addons.installing_store_entry)
        return;  // one catalog install at a time
    app.pages.addons.installing_store_entry = entry.id;
    // If the job did not start, the mark is taken back at once so that another click can try
    // again.
    if (!start_store_install(app, entry))
        app.pages.addons.installing_store_entry.reset();
}

// Draws the whole store card and starts a refresh when one is due, a question asked on each frame.
void draw_store_card(GuiApp& app, const PageView& view, const AddonsCfg& addons)
{
    const ThemePalette& palette = view.palette;
    if (store_refresh_due(!addons.repos.empty(), app.pages.addons.stores_refreshed_at, std::chrono::steady_clock::now()))
        refresh_stores_async(app);
    // Clicks are kept as copies and acted on after the card: remove_store drops entries from the
    // very catalog that the grid is still drawing.
    std::optional<std::string> removed;
    std::optional<CatalogEntry> chosen;
    card_frame(palette, [&] {
        draw_store_header(app, palette);
        draw_store_add_form(app, palette);
        for (const std::string& link : addons.repos) {
            draw_styled(icon_text(k_store_glyph, palette.text_muted, 15));
            ImGui::SameLine();
            draw_styled({ link, FontFamily::Proportional, 11, palette.text });
            ImGui::SameLine();
            if (outline_button(tr(app.lang, "убрать", "remove"), palette.text, palette.border_strong).clicked)
                removed = link;
        }
        if (!app.pages.addons.store_errors.empty())
            text_label(ellipsize(app.pages.addons.store_errors, k_store_status_chars), palette.warn);
        // With stores configured but an empty catalog neither branch draws anything; the hint is
        // only for a page without stores.
        if (!app.pages.addons.store_catalog.empty())
            draw_catalog_grid(app, palette, chosen);
        else if (addons.repos.empty())
            text_label(tr(app.lang, "добавьте ссылку на магазин — он покажет свои пакеты здесь; ссылка на .trvaddon ставится сразу.",
                           "add a store link and its packages appear here; a .trvaddon link installs right away."),
                palette.text_muted);
    });
    if (removed)
        remove_store(app, *removed);
    if (chosen)
        install_catalog_entry(app, *chosen);
}

}  // namespace trv
