/*
 * Draws the first-run wizard anew each frame: a top bar, the trail of steps, then the one step
 * that `app.pages.wizard.step` selects. What the user types or picks lives in `app.pages.wizard`,
 * so it survives both frames and moves between steps. Buttons either change the step through `go`
 * or call the setup_flow functions, which store settings and start jobs. The password step is the
 * exception to the first kind: wizard_store_credentials moves the step itself. The screen choices
 * are only remembered until wizard_finish applies them.
 */
#include "gui/actions.hpp"
#include "gui/app.hpp"
#include "gui/bars.hpp"
#include "gui/page_body.hpp"
#include "gui/pages/pages.hpp"
#include "gui/pages/setup_flow.hpp"
#include "gui/pages/wizard_model.hpp"
#include "gui/stored_edit.hpp"
#include "gui/theme/widgets.hpp"
#include "settings/lib/daemon_name.hpp"
#include "state.hpp"

#include <imgui.h>

#include <functional>

namespace trv {

namespace {

constexpr const char* k_check_glyph = "\xee\x99\xa8";  // U+E668
// Shared by the three password fields; the name field passes no width and takes the default of
// stored_text_field.
constexpr float k_field_width = 320;

// The item spacing comes on top of `height`, unlike `gap` in page_rows.cpp: with a spacing of 8,
// space(12) moves the cursor 20.
void space(float height)
{
    ImGui::Dummy(ImVec2(0, height));
}

void heading(std::string_view text, float size, const ThemePalette& palette)
{
    wrapped_text(text, FontFamily::Proportional, size, palette.text_strong);
}

void muted(std::string_view text, const ThemePalette& palette)
{
    wrapped_text(text, FontFamily::Proportional, 13.5f, palette.text_muted);
}

// The copy supplies the terminating zero that compact_button's C string needs and a string_view
// does not promise.
bool small_button(std::string_view text)
{
    std::string label(text);
    return compact_button(label.c_str());
}

// A step's card: its heading, the muted introduction, then the step's own rows.
void step_card(const ThemePalette& palette, std::string_view title, float size, std::string_view intro,
    const std::function<void()>& content)
{
    // The steps pass lambdas that capture their locals by reference, so this relies on card_frame
    // running the body before it returns.
    card_frame(palette, [&] {
        heading(title, size, palette);
        muted(intro, palette);
        content();
    });
}

// wizard_target decides where a control leads from the current step; when it gives no target the
// step stays as it is. Only the step changes here, so typed fields are still filled when the user
// comes back.
void go(GuiApp& app, WizardControl control)
{
    if (auto next = wizard_target(app.pages.wizard.step, control))
        app.pages.wizard.step = *next;
}

// The outlined "back" (done here) and the filled "next"; true when "next" was clicked.
bool back_next_row(GuiApp& app, const ThemePalette& palette, bool next_enabled = true)
{
    if (outline_button(tr(app.lang, "назад", "back"), palette.text, palette.border_strong).clicked)
        go(app, WizardControl::Back);
    ImGui::SameLine();
    // While disabled the button takes no clicks, so the function returns false. "Back" is drawn
    // before this pair and stays usable when the step's input is not yet acceptable.
    ImGui::BeginDisabled(!next_enabled);
    bool next = primary_button(tr(app.lang, "далее", "next"), palette.primary_bg, palette.primary_text).clicked;
    ImGui::EndDisabled();
    return next;
}

void draw_wizard_top_bar(GuiApp& app, const ThemePalette& palette)
{
    ImGui::PushFont(font(FontFamily::Proportional, 22));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text_strong));
    ImGui::TextUnformatted("torvaline");
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ImGui::SameLine();
    draw_styled(small_text(tr(app.lang, "первый запуск", "first run"), palette.text_faint));
    std::string language = language_caption(app.lang);
    // The caption names the theme a click switches to, not the current one: in the dark theme it
    // reads "light".
    std::string theme = app.dark ? tr(app.lang, "светлая", "light") : tr(app.lang, "тёмная", "dark");
    const ImGuiStyle& style = ImGui::GetStyle();
    // Both buttons are measured before either is drawn, to push the pair against the right edge.
    // Four paddings are the two sides of two buttons. With captions 60 and 20 wide, padding 8 and
    // spacing 8 the width is 60 + 20 + 32 + 8 = 120, so in a content area ending at 800 the first
    // button starts at 680.
    float width = ImGui::CalcTextSize(language.c_str()).x + ImGui::CalcTextSize(theme.c_str()).x + 4 * style.FramePadding.x
        + style.ItemSpacing.x;
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - width);
    if (small_button(theme))
        set_dark_theme(app, !app.dark);
    ImGui::SameLine();
    if (small_button(language))
        set_language(app, next_language(app.lang));
}

void draw_wizard_steps(Language lang, WizardStep step, const ThemePalette& palette)
{
    // Rows are matched to k_wizard_steps by index. The assertion below checks only the number of
    // rows, so a reordered step needs its row moved by hand.
    const char* labels[][2] = { { "язык", "language" }, { "пароль", "password" }, { "viiper", "viiper" },
        { "экран", "screen" }, { "готово", "done" } };
    static_assert(std::size(labels) == k_wizard_steps.size());
    for (size_t i = 0; i < std::size(labels); ++i) {
        if (i > 0) {
            ImGui::SameLine();
            draw_styled(StyledText { "/", FontFamily::Proportional, 11, palette.border_strong });
            ImGui::SameLine();
        }
        StepMark mark = step_mark(k_wizard_steps[i], step);
        std::string text = tr(lang, labels[i][0], labels[i][1]);
        // Steps not yet done are plain text, the current one in the link colour and the others
        // faint; only finished steps go on to the check mark below.
        if (mark != StepMark::Done) {
            draw_styled(StyledText { text, FontFamily::Proportional, 13, mark == StepMark::Current ? palette.link : palette.text_faint });
            continue;
        }
        IconLabel label = icon_label_job(k_check_glyph, text, palette.ok, 13);
        // draw_icon_label paints at given coordinates, so the Dummy claims the room in the layout,
        // letting the next "/" follow on the same line. The corner has to be read first, because
        // the Dummy moves the cursor.
        ImVec2 corner = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(icon_label_width(label), 18));
        draw_icon_label(label, corner.x, corner.y + 17);
    }
}

void draw_wizard_language_theme(GuiApp& app, const ThemePalette& palette)
{
    draw_styled(small_text(tr(app.lang, "язык", "language"), palette.text_muted));
    // Each language is named in itself and not passed through tr, so users can find their own
    // whatever language is current. The two arrays are paired by index, and the loop's 3 must grow
    // with them.
    const char* names[] = { "Русский", "English", "Українська" };
    const Language languages[] = { Language::Russian, Language::English, Language::Ukrainian };
    for (size_t i = 0; i < 3; ++i) {
        ImGui::SameLine();
        if (choice_button(names[i], app.lang == languages[i]))
            set_language(app, languages[i]);
    }
    ImGui::SameLine(0, 16);
    draw_styled(small_text(tr(app.lang, "тема", "theme"), palette.text_muted));
    ImGui::SameLine();
    // These two set a fixed theme where the top bar's button toggles, so clicking the chosen one
    // again asks for the same theme.
    if (choice_button(tr(app.lang, "тёмная", "dark"), app.dark))
        set_dark_theme(app, true);
    ImGui::SameLine();
    if (choice_button(tr(app.lang, "светлая", "light"), !app.dark))
        set_dark_theme(app, false);
}

void draw_step_start(GuiApp& app, const ThemePalette& palette)
{
    step_card(palette, tr(app.lang, "компьютерная часть", "the computer side"), 19,
        tr(app.lang,
            "torvaline превращает этот пк в приставку для steam deck: виртуальные геймпады, дополнительный экран, "
            "уведомления и home assistant. настройка займёт пару минут.",
            "torvaline turns this pc into a companion for the steam deck: virtual gamepads, an extra screen, "
            "notifications and home assistant. setup takes a couple of minutes."),
        [&] {
            space(6);
            draw_wizard_language_theme(app, palette);
        });
    space(12);
    // Nothing needs saving here: language and theme were handed to set_language and set_dark_theme
    // at the click, so "start" only moves on.
    if (primary_button(tr(app.lang, "начать", "start"), palette.primary_bg, palette.primary_text).clicked)
        go(app, WizardControl::Start);
    ImGui::SameLine();
    // Lowers the text to the line of the button's caption; it has to come before the text is
    // drawn.
    ImGui::AlignTextToFramePadding();
    text_label(tr(app.lang, "всё можно изменить позже в настройках", "everything can be changed later in settings"), palette.text_faint);
}

// The caller owns `visible` and uses it for the repeat field as well, so one button shows or hides
// both. This field is already drawn when the click is handled, so it changes on the next frame.
void draw_wizard_password_field(Language lang, std::string& password, bool& visible, const ThemePalette&)
{
    text_field("##wizard_password", password, k_password_field_cap, !visible, k_field_width);
    ImGui::SameLine();
    if (small_button(visible ? tr(lang, "скрыть", "hide") : tr(lang, "показать", "show")))
        visible = !visible;
}

void draw_wizard_password_next(GuiApp& app, const ThemePalette& palette)
{
    // No `go` here: wizard_store_credentials checks the pair again, stores it and moves to the
    // next step itself. A second move here would skip a step.
    if (back_next_row(app, palette, password_acceptable(app.pages.wizard.password, app.pages.wizard.password_repeat)))
        wizard_store_credentials(app);
}

void draw_step_password(GuiApp& app, const ThemePalette& palette)
{
    WizardPageState& wizard = app.pages.wizard;
    step_card(palette, tr(app.lang, "имя и пароль", "name and password"), 18,
        tr(app.lang, "этим паролем steam deck подключается к компьютеру. он хранится только в виде хеша.",
            "the steam deck uses this password to pair with the computer. only a hash is stored."),
        [&] {
            draw_styled(small_text(tr(app.lang, "имя компьютера", "computer name"), palette.text_muted));
            // The stored name is read each frame and passed beside the edited one, so the field
            // can follow the configuration until the user types.
            stored_text_field("##wizard_name", wizard.name,
                stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.name; }), k_max_daemon_name_bytes);
            draw_styled(small_text(tr(app.lang, "пароль", "password"), palette.text_muted));
            draw_wizard_password_field(app.lang, wizard.password, wizard.password_visible, palette);
            draw_styled(small_text(tr(app.lang, "ещё раз", "repeat"), palette.text_muted));
            text_field("##wizard_repeat", wizard.password_repeat, k_password_field_cap, !wizard.password_visible, k_field_width);
            // An empty field shows no error, so the step does not open with a complaint. The 4 in
            // the message is plain text and must be kept in line with password_too_short.
            if (!wizard.password.empty() && password_too_short(wizard.password))
                text_label(tr(app.lang, "минимум 4 символа", "at least 4 characters"), palette.err);
            if (password_mismatch(wizard.password, wizard.password_repeat))
                text_label(tr(app.lang, "пароли не совпадают", "passwords do not match"), palette.err);
        });
    space(12);
    draw_wizard_password_next(app, palette);
}

void draw_wizard_viiper_status(bool installed, bool running, Language lang, const ThemePalette& palette)
{
    heading("viiper", 18, palette);
    ImGui::SameLine();
    // Running is tested first, so a server that answers as running gets that tag whatever
    // `installed` says.
    if (running)
        outline_tag(tr(lang, "работает", "running"), palette.ok);
    else if (installed)
        outline_tag(tr(lang, "установлен", "installed"), palette.warn);
    else
        outline_tag(tr(lang, "не установлен", "not installed"), palette.err);
}

// Typed text stays in the page state until "save" is clicked; neither "next" nor "skip" stores it.
// Saving runs as a job, so the click returns at once and the field goes back to the stored value
// only when the job reports that the settings took it.
void draw_wizard_viiper_password(GuiApp& app, const ThemePalette&)
{
    WizardPageState& wizard = app.pages.wizard;
    std::string hint = tr(app.lang, "оставьте пустым, если без пароля", "leave empty for no password");
    stored_text_field("##wizard_viiper", wizard.viiper_password,
        stored_config_text(*app.state->config, [](const DaemonConfig& config) { return config.viiper.password; }),
        k_password_field_cap, !wizard.viiper_password_visible, k_field_width, hint.c_str());
    ImGui::SameLine();
    if (small_button(wizard.viiper_password_visible ? tr(app.lang, "скрыть", "hide") : tr(app.lang, "показать", "show")))
        wizard.viiper_password_visible = !wizard.viiper_password_visible;
    ImGui::SameLine();
    if (small_button(tr(app.lang, "сохранить", "save")))
        wizard_save_viiper_password(app);
}

void draw_wizard_nav_viiper(GuiApp& app, const ThemePalette& palette)
{
    if (back_next_row(app, palette))
        go(app, WizardControl::Next);
    ImGui::SameLine();
    // Fades only "skip". The pop stands outside the `if`, so the colour stack is balanced whether
    // or not the button was clicked.
    ImGui::PushStyleColor(ImGuiCol_Text, to_imgui(palette.text_faint));
    if (small_button(tr(app.lang, "пропустить", "skip")))
        go(app, WizardControl::Skip);
    ImGui::PopStyleColor();
}

void draw_step_viiper(GuiApp& app, const ThemePalette& palette)
{
    // A copy, so the tag and the rows below agree even if a button's action renews app.status
    // while the card is being drawn.
    const ViiperStatus viiper = app.status.viiper;
    card_frame(palette, [&] {
        draw_wizard_viiper_status(viiper.installed, viiper.running, app.lang, palette);
        muted(tr(app.lang,
                  "viiper создаёт usb-геймпады, которые видит система и игры. это отдельный сервер, torvaline запускает его сам.",
                  "viiper creates usb gamepads that the system and games can see. torvaline starts it automatically."),
            palette);
        if (viiper.installed && viiper.running) {
            text_label(viiper.version + " · " + viiper.api_addr, palette.ok);
        } else if (viiper.installed) {
            if (primary_button(tr(app.lang, "запустить", "start"), palette.primary_bg, palette.primary_text).clicked)
                start_viiper_async(app, false);
        } else {
            // The click also makes the install page current, but the wizard is drawn in its place
            // until setup is done, so progress has to be shown here.
            if (primary_button(tr(app.lang, "установить viiper", "install viiper"), palette.primary_bg, palette.primary_text).clicked)
                wizard_install_viiper(app);
            // Read anew each frame from the newest job: its error if there is one, else its
            // closing text, else its latest log line. Before any job it is empty and no row is
            // drawn.
            if (std::string line = install_last_line(app); !line.empty())
                code_label(line, palette.text_muted);
        }
        draw_styled(small_text(tr(app.lang, "пароль viiper (необязательно)", "viiper password (optional)"), palette.text_muted));
        draw_wizard_viiper_password(app, palette);
    });
    space(12);
    draw_wizard_nav_viiper(app, palette);
}

// Changes only the wizard's own field; wizard_finish later copies the mode into the screen page's
// form.
void draw_wizard_screen_mode(Language lang, MonitorMode& mode)
{
    if (choice_button(tr(lang, "дополнительный монитор", "extra monitor"), mode == MonitorMode::Extend))
        mode = MonitorMode::Extend;
    ImGui::SameLine();
    if (choice_button(tr(lang, "зеркало экрана", "screen mirror"), mode == MonitorMode::Mirror))
        mode = MonitorMode::Mirror;
}

void draw_wizard_resolution_presets(GuiApp& app)
{
    // The index of a name is the index of the preset picked at the end, so the order must match
    // k_screen_presets. wizard_pick_resolution ignores an index of 3 or more: a fourth name needs
    // k_wizard_presets raised too, or its button would do nothing.
    const char* names[] = { "steam deck 1280×800", "1920×1080", "2560×1440" };
    for (uint64_t i = 0; i < std::size(names); ++i) {
        if (i > 0)
            ImGui::SameLine();
        if (choice_button(names[i], app.pages.wizard.resolution == i))
            wizard_pick_resolution(app, i);
    }
}

void draw_step_screen(GuiApp& app, const ThemePalette& palette)
{
    step_card(palette, tr(app.lang, "дополнительный экран", "extra screen"), 18,
        tr(app.lang, "по умолчанию — 1280×800, как у steam deck. экран можно не включать сейчас: это займёт один клик позже.",
            "default is 1280×800, the steam deck size. you can skip this and start it later with one click."),
        [&] {
            draw_wizard_screen_mode(app.lang, app.pages.wizard.screen_mode);
            draw_wizard_resolution_presets(app);
            // Ticking the box starts nothing yet; wizard_finish reads it when the panel is opened.
            ImGui::Checkbox(tr(app.lang, "запустить экран после настройки", "start the screen after setup"), &app.pages.wizard.start_screen);
        });
    space(12);
    if (back_next_row(app, palette))
        go(app, WizardControl::Next);
}

void draw_step_done(GuiApp& app, const ThemePalette& palette)
{
    const std::vector<std::string> addresses = app.status.addresses;
    step_card(palette, tr(app.lang, "всё готово", "all set"), 20,
        tr(app.lang,
            "откройте torvaline на steam deck, нажмите «добавить компьютер» и выберите этот пк. пароль — тот, что вы только что задали.",
            "open torvaline on the steam deck, press “add computer” and pick this pc. use the password you just set."),
        [&] {
            // With no known address the card shows only its text.
            for (const std::string& address : addresses)
                draw_value_row(address, palette, app.lang);
        });
    space(12);
    // The last step has no "back". wizard_finish marks setup as done, which ends the wizard; if
    // that write is refused the change is undone and the wizard stays.
    if (primary_button(tr(app.lang, "открыть панель", "open the panel"), palette.primary_bg, palette.primary_text).clicked)
        wizard_finish(app);
}

}  // namespace

void draw_value_row(std::string_view value, const ThemePalette& palette, Language lang)
{
    // The copy buttons of several rows look alike, so the value itself tells them apart for ImGui.
    // Values drawn under the same parent must therefore differ.
    ImGui::PushID(value.data(), value.data() + value.size());
    ImGui::AlignTextToFramePadding();
    draw_styled(StyledText { std::string(value), FontFamily::Monospace, 12, palette.link });
    ImGui::SameLine();
    copy_button(lang, value, palette.text, palette.border_strong);
    ImGui::PopID();
}

void setup_wizard_page(GuiApp& app, const ThemePalette& palette)
{
    draw_wizard_top_bar(app, palette);
    space(6);
    card_rule(palette);  // ImGui's separator would run into the panel's margins
    space(10);
    draw_wizard_steps(app.lang, app.pages.wizard.step, palette);
    space(16);
    // The trail above is already drawn and the case already chosen when a button changes the step,
    // so the new step appears on the next frame. A new WizardStep needs a case here, or its body
    // stays blank.
    switch (app.pages.wizard.step) {
    case WizardStep::Language:
        draw_step_start(app, palette);
        break;
    case WizardStep::Password:
        draw_step_password(app, palette);
        break;
    case WizardStep::Viiper:
        draw_step_viiper(app, palette);
        break;
    case WizardStep::Screen:
        draw_step_screen(app, palette);
        break;
    case WizardStep::Done:
        draw_step_done(app, palette);
        break;
    }
}

}  // namespace trv
