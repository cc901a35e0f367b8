// The gamepads page's decisions without a window: the VIIPER card's buttons and key note, the source
// check, the default pad name, the created-pad texts and a pad card's rows.
#include "pads/page/gamepads_model.hpp"
#include "pads/viiper.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

// A running server decides first: both running rows expect StopAndRestart whatever `installed`
// says. `installed` matters only while nothing runs, where it separates Start from None.
TEST(GamepadsModel, ButtonsFollowRunningThenInstalled)
{
    struct Case { const char* name; bool installed, running; ViiperCardButtons buttons; };
    const Case cases[] = {
        { "running", true, true, ViiperCardButtons::StopAndRestart },
        { "a server found running without an executable", false, true, ViiperCardButtons::StopAndRestart },
        { "installed, not running", true, false, ViiperCardButtons::Start },
        { "neither", false, false, ViiperCardButtons::None },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viiper_card_buttons(ViiperStatus { .installed = c.installed, .running = c.running }), c.buttons);
    }
}

// The note is chosen in two steps: `system_service` picks the pair of texts, then `password_set`
// picks one of the pair. With a root service and a known password, for example, the text is the
// one about changing the key file through sudo.
TEST(GamepadsModel, KeyNoteByRootServiceAndKnownKey)
{
    struct Case { bool system_service, password_set; const char* note; };
    const Case cases[] = {
        { true, true, "служба root · пароль задан здесь, файл ключа меняется через sudo" },
        { true, false, "служба root · вставьте пароль из этого файла (sudo cat)" },
        { false, true, "ключ найден" },
        { false, false, "локальный доступ без пароля — это нормально" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        ViiperStatus viiper { .password_set = c.password_set, .key_path = "/k/viiper.key.txt", .system_service = c.system_service };
        // The key path comes before the text in each case, so the expected string is joined here
        // instead of being repeated in the table.
        EXPECT_EQ(viiper_key_note(viiper, Language::Russian), std::string("/k/viiper.key.txt · ") + c.note);
    }
    // Only the path is set, and the expected text is the one for no service and no password, so
    // both flags must default to false.
    EXPECT_EQ(viiper_key_note(ViiperStatus { .key_path = "/k" }, Language::English), "/k · localhost works without a key — that is fine");
}

TEST(GamepadsModel, SourceIsStoredTrimmedAndAnEmptyOneMeansTheBuiltInSource)
{
    // Blanks alone are accepted, not refused: the stored value is empty, while the toast still
    // names the built-in source.
    auto empty = check_viiper_source("   ", Language::Russian);
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_EQ(empty->stored, "");
    EXPECT_EQ(empty->toast, "источник · github.com · Alia5/VIIPER");
    EXPECT_EQ(builtin_viiper_source_text(), "github.com/Alia5/VIIPER");

    // Trimming removes the outer blanks but keeps the scheme in the stored value. The toast drops
    // the scheme and splits the rest into host and path: `git.example.org`, then `me/viiper`.
    auto own = check_viiper_source("  https://git.example.org/me/viiper  ", Language::English);
    ASSERT_TRUE(own.ok()) << own.error();
    EXPECT_EQ(own->stored, "https://git.example.org/me/viiper");
    EXPECT_EQ(own->toast, "source · git.example.org · me/viiper");

    EXPECT_FALSE(check_viiper_source("example.org", Language::Russian).ok()) << "no owner and repository";
}

TEST(GamepadsModel, NewPadNameIsTrimmedOrNumberedAfterTheListedPads)
{
    struct Case { const char* field; size_t pads; const char* name; };
    const Case cases[] = {
        { "", 0, "steam deck 1" },
        { " \t ", 2, "steam deck 3" },
        { "\u00a0 Pad  ", 5, "Pad" },
        { "левый  пад", 0, "левый  пад" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(new_pad_name(c.field, c.pads), c.name);
    }
}

TEST(GamepadsModel, KindDescriptionsFollowPadKindOrder)
{
    // These checks go by position, so moving a row in the table fails here even if its text is
    // unchanged.
    const auto& rows = pad_kind_rows();
    EXPECT_EQ(rows[0].kind, PadKind::Xbox360);
    EXPECT_EQ(rows[1].kind, PadKind::DualShock4);
    EXPECT_EQ(rows[2].kind, PadKind::DualSense);
    EXPECT_EQ(rows[3].kind, PadKind::SwitchPro);
    EXPECT_STREQ(pad_kind_description(PadKind::DualSense, Language::English), "ps5 pad, gyro and touchpad.");
    EXPECT_STREQ(pad_kind_description(PadKind::SwitchPro, Language::Russian), "nintendo switch 2 pro, гироскоп.");
}

TEST(GamepadsModel, CreatedPadLineAndMaskedSecret)
{
    CreatedPad pad { PadInfo { .id = "0a1b2c3d", .name = "Pad", .kind = PadKind::DualShock4, .bus_id = 2, .dev_id = "1" },
        "ABCDEFGHJKLMNPQRSTUVWXYZabcdefgh" };
    EXPECT_EQ(created_pad_line(pad.info), "Pad · DualShock 4 · bus 2 · 1");
    EXPECT_EQ(shown_secret(pad, true), pad.udp_secret);
    // The mask is twelve bullets for a secret of 32 characters, so it does not give away the
    // length either.
    std::string masked = shown_secret(pad, false);
    EXPECT_EQ(masked, "••••••••••••");
    EXPECT_EQ(masked.find('A'), std::string::npos);
}

TEST(GamepadsModel, PadCardTextsCutLongNamesAndShowTheInputAge)
{
    // `kind` and `last_input_ms` are left at their defaults, which the card must show as Xbox 360
    // and as a dash instead of an age.
    PadInfo pad { .id = "0a1b2c3d", .name = std::string(5000, 'x'), .bus_id = 7, .dev_id = "3" };
    PadCardText never = pad_card_text(pad, Language::Russian, 1'000'000);
    // A cut name is 200 characters in all: 199 of its own and the ellipsis.
    EXPECT_EQ(never.name, std::string(199, 'x') + "…");
    EXPECT_EQ(never.kind, "Xbox 360");
    EXPECT_EQ(never.id, "id 0a1b2c3d");
    EXPECT_EQ(never.bus, "bus 7 · 3");
    EXPECT_EQ(never.input, "ввод —");
    // The age is 1,000,000 - 997,000 = 3,000 ms, shown as 3 seconds.
    pad.last_input_ms = 997'000;
    EXPECT_EQ(pad_card_text(pad, Language::English, 1'000'000).input, "input 3с");
}

TEST(GamepadsModel, RumbleRowOnlyWhileAMotorRuns)
{
    EXPECT_FALSE(rumble_fill({ 0, 0 }).has_value());
    // One running motor is enough for the row, and the still one is then listed at 0. Fills are
    // the motor byte divided by 255: 255 gives 1.0 and, below, 51 gives 0.2.
    auto full = rumble_fill({ 255, 0 });
    ASSERT_TRUE(full.has_value());
    EXPECT_FLOAT_EQ((*full)[0], 1.0f);
    EXPECT_FLOAT_EQ((*full)[1], 0.0f);
    auto small = rumble_fill({ 0, 51 });
    ASSERT_TRUE(small.has_value());
    EXPECT_FLOAT_EQ((*small)[1], 0.2f);
}

}  // namespace
}  // namespace trv
