/*
 * Draws the components page anew each frame as two cards: the component list with its password
 * field and buttons, and the log of the install job. Both cards work from one snapshot of the job
 * record taken at the start of the frame, so the button, badge and log agree with each other.
 * Ticks, refreshes and starts go through the page model, and the drawing code keeps nothing
 * between frames itself.
 */
#include "gui/app.hpp"
#include "gui/pages/pages.hpp"
#include "gui/theme/secret_field.hpp"
#include "gui/theme/widgets.hpp"
#include "install/page/install_model.hpp"
#include "state.hpp"

#include <imgui.h>

#include <algorithm>

namespace trv {

namespace {

constexpr float k_log_max_height = 300;

// The width `outline_tag` takes for a text, so a tag can sit at the right edge of a row.
float tag_width(std::string_view text)
{
    // The colour plays no part in measuring, so an empty one will do. The huge maximum width and a
    // wrap width of 0 keep the text on one line. The extra 14 has to stay in step with what
    // outline_tag draws around its text.
    StyledText label = small_text(text, Rgba {});
    return font(label.family, label.size)->CalcTextSizeA(label.size, 1e9f, 0, label.text.c_str()).x + 14;
}

void right_aligned_tag(std::string_view text, Rgba colour, float right_edge)
{
    ImGui::SameLine();
    // The tag never moves left over what is already in the row. With a right edge of 400 and a
    // width of 60 it starts at 340, but at 350 if the row already reaches that far.
    float x = std::max(ImGui::GetCursorScreenPos().x, right_edge - tag_width(text));
    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    outline_tag(text, colour);
}

void draw_install_component_rows(GuiApp& app, const ThemePalette& palette, float right_edge)
{
    for (const ComponentInfo& component : app.pages.install.components) {
        // All the checkboxes share the label "##tick", so the component id is what tells them
        // apart for ImGui. Each push needs the pop at the end of the loop body.
        ImGui::PushID(component.id.c_str());
        // The checkbox edits this local copy, and the selected set changes only in a frame where
        // the user clicks.
        bool ticked = app.pages.install.selected.count(component.id) > 0;
        if (ImGui::Checkbox("##tick", &ticked))
            set_component_ticked(app, component.id, ticked);
        ImGui::SameLine();
        status_dot(component.installed ? palette.ok : palette.err, component.installed);
        ImGui::SameLine();
        ImGui::BeginGroup();
        wrapped_text(component.name, FontFamily::Proportional, 13, palette.text);
        text_label(component.purpose, palette.text_muted);
        ImGui::EndGroup();
        if (component.installed)
            right_aligned_tag(tr(app.lang, "есть", "installed"), palette.ok, right_edge);
        else
            right_aligned_tag(tr(app.lang, "нет", "missing"), palette.err, right_edge);
        ImGui::PopID();
    }
}

void draw_install_actions(GuiApp& app, const ThemePalette& palette, const std::optional<InstallJob>& job)
{
    // While a job runs, its name takes the place of the start button. The job may have been
    // started elsewhere, which is why the name comes from the record.
    if (job && job->running) {
        ImGui::AlignTextToFramePadding();
        text_label(fill_braces("{}…", { job->name }), palette.text_muted);
    } else if (primary_button(tr(app.lang, "установить выбранное", "install selected"), palette.primary_bg,
                   palette.primary_text).clicked) {
        (void)start_selected_install(app);  // refused when a job started since the snapshot: nothing happens
    }
    ImGui::SameLine();
    StyledText refresh = small_text(tr(app.lang, "обновить", "refresh"), palette.text);
    // Pushed before the button, because ImGui sizes and draws the label with the current font, and
    // popped straight after so later widgets are unaffected.
    ImGui::PushFont(font(refresh.family, refresh.size));
    if (ImGui::Button(refresh.text.c_str(), ImVec2(0, 30)))
        refresh_components(app);
    ImGui::PopFont();
}

void draw_components_card(GuiApp& app, const ThemePalette& palette, const std::optional<InstallJob>& job)
{
    // Measured before anything is drawn in the card, while the cursor is still at the left edge.
    float right_edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
    wrapped_text(tr(app.lang, "компоненты", "components"), FontFamily::Proportional, 15, palette.text_strong);
    draw_install_component_rows(app, palette, right_edge);
    ImGui::Dummy(ImVec2(0, 4));
    draw_styled(small_text(tr(app.lang, "пароль sudo (для пакетов)", "sudo password (for packages)"), palette.text_muted));
    secret_text_field("##install_sudo_password", tr(app.lang, "нужен для pacman/apt", "needed for pacman/apt"),
        app.pages.install.password, 320);
    ImGui::Dummy(ImVec2(0, 4));
    draw_install_actions(app, palette, job);
}

void draw_install_log_header(Language lang, const ThemePalette& palette, const std::optional<InstallJob>& job, float right_edge)
{
    wrapped_text(tr(lang, "журнал установки", "install log"), FontFamily::Proportional, 15, palette.text_strong);
    switch (install_badge(job)) {
    case InstallBadge::Running:
        right_aligned_tag(tr(lang, "идёт", "running"), palette.warn, right_edge);
        break;
    case InstallBadge::Done:
        right_aligned_tag(tr(lang, "готово", "done"), palette.ok, right_edge);
        break;
    // Covers a job that ended in an error as well as no job at all. The error text appears below
    // the log instead.
    case InstallBadge::None:
        break;
    }
}

void draw_install_log(Language lang, const ThemePalette& palette, const std::vector<std::string>& lines)
{
    // The box grows with the log up to the limit. With rows of 16, 5 lines need 88, while 20 lines
    // would need 328 and are held at 300, after which the box scrolls.
    float row_height = font(FontFamily::Monospace, 12)->FontSize + ImGui::GetStyle().ItemSpacing.y;
    float rows = row_height * static_cast<float>(lines.size());
    ImGui::BeginChild("##install_log", ImVec2(ImGui::CalcItemWidth(), std::min(k_log_max_height, rows + 8)));
    // Stays at the newest line unless the user scrolled up to read.
    bool at_end = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1;
    for (const std::string& line : lines) {
        InstallLogLine shown = install_log_line(line, lang);
        code_label(shown.text, shown.error ? palette.err : palette.text_muted);
    }
    // The position was read before this frame's lines were added, so new lines do not look like
    // the user scrolling up. The value 1.0 aligns the last drawn line with the bottom of the box.
    if (at_end)
        ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

void draw_log_card(Language lang, const ThemePalette& palette, const std::optional<InstallJob>& job)
{
    float right_edge = ImGui::GetCursorScreenPos().x + ImGui::CalcItemWidth();
    draw_install_log_header(lang, palette, job, right_edge);
    if (job && !job->lines.empty())
        draw_install_log(lang, palette, job->lines);
    else
        text_label(tr(lang, "пока пусто", "empty"), palette.text_muted);
    if (job && job->error)
        text_label(*job->error, palette.err);
}

}  // namespace

void draw_install_page(GuiApp& app, const PageView& view)
{
    const ThemePalette& palette = view.palette;
    // One copy per frame: the job's thread (or an API request) changes the record meanwhile.
    std::optional<InstallJob> job = install_job_snapshot(*app.state->install);
    card_frame(palette, [&] { draw_components_card(app, palette, job); });
    // ImGui has already moved the cursor down by the item spacing. Taking that off leaves a gap of
    // 10 between the cards: with a spacing of 4, this adds 6.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 10 - ImGui::GetStyle().ItemSpacing.y);
    card_frame(palette, [&] { draw_log_card(app.lang, palette, job); });
}

}  // namespace trv
