/*
 * Turns VIIPER status, typed fields and pad records into the texts and choices the gamepads page
 * shows. Nothing here keeps state between calls: results depend on the arguments and on constants
 * such as the built-in repository and the kind table. The checks for a typed source and a new
 * pad's name also decide what the page's actions store or send, so a change here reaches beyond
 * the display.
 */
#include "pads/page/gamepads_model.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "install/lib/components.hpp"
#include "pads/viiper.hpp"
#include "trv/text.hpp"

namespace trv {

namespace {

// Rows stay in PadKind order for callers of pad_kind_rows(); pad_kind_description() searches by
// kind and does not rely on it.
constexpr std::array<PadKindRow, 4> k_kinds { {
    { PadKind::Xbox360, "самый совместимый: xinput, steam и почти все игры.",
        "the most compatible: xinput, steam and almost every game." },
    { PadKind::DualShock4, "ps4-пад, гироскоп и тачпад.", "ps4 pad, gyro and touchpad." },
    { PadKind::DualSense, "ps5-пад, гироскоп и тачпад.", "ps5 pad, gyro and touchpad." },
    { PadKind::SwitchPro, "nintendo switch 2 pro, гироскоп.", "nintendo switch 2 pro, gyro." },
} };

std::string_view without_scheme(std::string_view address)
{
    size_t scheme = address.find("://");
    return scheme == std::string_view::npos ? address : address.substr(scheme + 3);
}

}  // namespace

ViiperCardButtons viiper_card_buttons(const ViiperStatus& viiper)
{
    // Running is tested first, so a running server can be stopped even when it is not reported as
    // installed.
    if (viiper.running)
        return ViiperCardButtons::StopAndRestart;
    return viiper.installed ? ViiperCardButtons::Start : ViiperCardButtons::None;
}

std::string viiper_key_note(const ViiperStatus& viiper, Language lang)
{
    // The case with both flags comes first; after either single-flag test it would never be
    // reached.
    const char* note = nullptr;
    if (viiper.system_service && viiper.password_set)
        note = tr(lang, "служба root · пароль задан здесь, файл ключа меняется через sudo",
            "root service · the password is set here, the key file changes through sudo");
    else if (viiper.system_service)
        note = tr(lang, "служба root · вставьте пароль из этого файла (sudo cat)",
            "root service · paste the password from this file (sudo cat)");
    else if (viiper.password_set)
        note = tr(lang, "ключ найден", "key found");
    else
        note = tr(lang, "локальный доступ без пароля — это нормально", "localhost works without a key — that is fine");
    return fill_braces("{} · {}", { viiper.key_path, note });
}

std::string builtin_viiper_source_text()
{
    return std::string(without_scheme(k_viiper_repository));
}

Result<ViiperSourceChoice> check_viiper_source(std::string_view typed, Language lang)
{
    std::string trimmed = trim_copy(typed);
    // An empty field is replaced only for parsing: three spaces store "" while the toast describes
    // the built-in source. Storing the empty text keeps the setting tied to whatever source is
    // built in.
    auto source = parse_repo_url(trimmed.empty() ? k_viiper_repository : std::string_view(trimmed));
    if (!source.ok())
        return make_error(source.error());
    return ViiperSourceChoice {
        .stored = trimmed,
        .toast = fill_braces("{} · {}", { tr(lang, "источник", "source"), describe_release_source(*source) }),
    };
}

const std::array<PadKindRow, 4>& pad_kind_rows()
{
    return k_kinds;
}

const char* pad_kind_description(PadKind kind, Language lang)
{
    for (const PadKindRow& row : k_kinds)
        if (row.kind == kind)
            return tr(lang, row.description_ru, row.description_en);
    // A kind without a row gives an empty text rather than null, so the result can be used as a
    // string without a check.
    return "";
}

std::string new_pad_name(std::string_view field, size_t pad_count)
{
    std::string name = trim_copy(field);
    if (!name.empty())
        return name;
    // The number comes from the count, not from names in use: with three pads, removing the first
    // makes the next default "steam deck 3" again.
    return "steam deck " + std::to_string(pad_count + 1);
}

std::string created_pad_line(const PadInfo& pad)
{
    return fill_braces("{} · {} · bus {} · {}", { ellipsize(pad.name, k_pad_name_display_chars), pad_kind_label(pad.kind),
                                                     std::to_string(pad.bus_id), pad.dev_id });
}

std::string shown_secret(const CreatedPad& pad, bool visible)
{
    if (visible)
        return pad.udp_secret;
    // The count is fixed, so the mask does not show how long the secret is.
    std::string bullets;
    for (int i = 0; i < 12; ++i)
        bullets += "\u2022";
    return bullets;
}

PadCardText pad_card_text(const PadInfo& pad, Language lang, uint64_t now_ms)
{
    return PadCardText {
        .name = ellipsize(pad.name, k_pad_name_display_chars),
        .kind = std::string(pad_kind_label(pad.kind)),
        .id = "id " + pad.id,
        .bus = fill_braces("bus {} · {}", { std::to_string(pad.bus_id), pad.dev_id }),
        .input = fill_braces("{} {}", { tr(lang, "ввод", "input"), ago_text(pad.last_input_ms, now_ms) }),
    };
}

std::optional<std::array<float, 2>> rumble_fill(const std::array<uint8_t, 2>& rumble)
{
    // Both motors must be still to hide the row: {0, 51} gives 0.0 and 0.2, keeping an empty bar
    // beside the moving one.
    if (rumble[0] == 0 && rumble[1] == 0)
        return std::nullopt;
    return std::array<float, 2> { rumble[0] / 255.0f, rumble[1] / 255.0f };
}

}  // namespace trv
