/*
 * Pins the bytes that `encode_input_report` produces for each pad kind, and the sizes of the
 * reports that come back. A test fills a `PadState`, encodes it and compares the result as hex,
 * either whole or from a given offset. The kinds differ in stick width, in the direction of Y, in
 * how triggers are sent and in the motion scale, so a change to one conversion should fail only
 * the rows of the kinds that use it.
 */
#include "viiper/reports.hpp"
#include "viiper_test_support.hpp"

namespace viiper::test {

using trv::PadKind;

// Zeros in the state are not zeros in each report. Switch Pro sticks rest at 0x0800, the middle of
// 12 bits, and the gravity in the last two bytes is 0xec61 = -5023 for DualShock 4 and 0xe000 =
// -8192 for DualSense, low byte first.
TEST(ViiperReports, NeutralStateLayouts)
{
    struct Case {
        PadKind kind;
        std::string bytes;
    };
    // Sticks centred, motion at rest: the PlayStation kinds report gravity on Z.
    const Case k_cases[] = {
        { PadKind::Xbox360, "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" },
        { PadKind::DualShock4,
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 61 ec" },
        { PadKind::DualSense,
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 e0" },
        { PadKind::SwitchPro, "00 00 00 00 00 08 00 08 00 08 00 08 00 00 00 00 00 00 00 00 00 00 00 00" },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(trv::to_name(c.kind)));
        auto report = encode_input_report(c.kind, PadState {});
        EXPECT_EQ(report.size, input_report_size(c.kind));
        EXPECT_EQ(hex(report.view()), c.bytes);
    }
}

TEST(ViiperReports, FieldConversions)
{
    struct Case {
        const char* name;
        PadKind kind;
        PadState state;
        size_t first;  // offset of the bytes checked
        std::string bytes;
    };
    // Some rows worked through. All fifteen Xbox 360 buttons give 0xf7ff, with bit 11 left clear,
    // so the bits are rearranged and not copied. DualShock 4 triggers are cut, not rounded: 0.5 ·
    // 255 = 127.5 gives 7f, and the pressed bit needs more than 0.5. Its d-pad has one bit per
    // direction (up 1, down 2, left 4, right 8), so down and right give 0a. Its motion scales
    // 16384 to 16000 and 8192 to 5023. DualSense motion is unscaled, and gravity is not filled in
    // once any axis moves.
    const Case k_cases[] = {
        { "xbox360 A and Up, full trigger and stick", PadKind::Xbox360,
            { .buttons = k_button_a | k_button_up, .lt = 1.0f, .lx = 1.0f }, 0, "01 10 00 00 ff 00 ff 7f" },
        { "xbox360 every button", PadKind::Xbox360, { .buttons = 0x7fff }, 0, "ff f7 00 00" },
        { "xbox360 sticks keep their sign, beyond the range the lowest int16", PadKind::Xbox360, { .ly = 1.0f, .rx = -1.0f, .ry = -2.0f }, 8,
            "ff 7f 01 80 00 80" },
        { "dualshock4 ly up", PadKind::DualShock4, { .ly = 1.0f }, 1, "81" },
        { "dualshock4 ly down", PadKind::DualShock4, { .ly = -1.0f }, 1, "7f" },
        { "dualshock4 trigger at 0.5 is not pressed", PadKind::DualShock4, { .lt = 0.5f }, 4, "00 00 00 7f" },
        { "dualshock4 trigger at 0.51 is pressed", PadKind::DualShock4, { .lt = 0.51f }, 4, "00 04 00 82" },
        { "dualshock4 buttons", PadKind::DualShock4,
            { .buttons = k_button_guide | k_button_x | k_button_a | k_button_rs, .rt = 1.0f }, 4, "31 88" },
        { "dualshock4 d-pad up and down", PadKind::DualShock4, { .buttons = k_button_up | k_button_down }, 6, "03" },
        { "dualshock4 d-pad up and left", PadKind::DualShock4, { .buttons = k_button_up | k_button_left }, 6, "05" },
        { "dualshock4 d-pad down and right", PadKind::DualShock4, { .buttons = k_button_down | k_button_right }, 6, "0a" },
        { "dualshock4 motion scaled to fixed point", PadKind::DualShock4,
            { .motion = { 16384, -1638, 0, 8192, 0, -8192 } }, 19, "80 3e c0 f9 00 00 9f 13 00 00 61 ec" },
        { "dualsense guide and d-pad", PadKind::DualSense, { .buttons = k_button_guide | k_button_right }, 4,
            "00 00 01 00 08" },
        { "dualsense motion moving", PadKind::DualSense, { .motion = { 1, 2, 3, 0, 1, 0 } }, 21,
            "01 00 02 00 03 00 00 00 01 00 00 00" },
        { "ns2pro sticks", PadKind::SwitchPro, { .lx = 1.0f, .ly = -1.0f, .rx = 16384 / 32767.0f }, 4, "ff 0f 01 00 00 0c 00 08" },
        { "ns2pro buttons and triggers", PadKind::SwitchPro,
            { .buttons = k_button_b | k_button_up | k_button_guide, .lt = 0.6f, .rt = 0.6f }, 0, "21 28 01 00" },
        { "ns2pro motion accelerometer first", PadKind::SwitchPro, { .motion = { 1, 2, 3, 4, 5, 6 } }, 12,
            "04 00 05 00 06 00 01 00 02 00 03 00" },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        auto report = encode_input_report(c.kind, c.state);
        // Each byte is two digits and a space, except that the last has no space: "01 10" has 5
        // characters, and (5 + 1) / 3 = 2 bytes.
        size_t count = (c.bytes.size() + 1) / 3;
        // Must hold before `subspan`, which has undefined behaviour when the range runs past the
        // end.
        ASSERT_LE(c.first + count, report.size);
        EXPECT_EQ(hex(report.view().subspan(c.first, count)), c.bytes);
    }
}

// The deck sends each stick as an int16 (its PadState holds it divided by 32767); the server's own
// mapping rounds to the nearest step: 8-bit = round(v·127/32767), 12-bit = 0x800 + round(v·2047/32767),
// and the Xbox 360 report keeps the whole int16 range.
TEST(ViiperReports, SticksRoundToTheNearestStepOverTheWholeRange)
{
    struct Case {
        const char* name;
        PadKind kind;
        int16_t raw;  // the datagram's value, put on lx
        size_t first;
        std::string bytes;
    };
    // The ends and the halves matter most. In 8 bits, 16384 · 127 / 32767 is just over 63.5 and
    // gives 64 (40); -16384 gives -64 (c0), so rounding is symmetric around zero. The lowest
    // value, -32768, gives -127.004 and so 81, not 80. In 12 bits it gives 2048 - 2047 = 1. A raw
    // value of 1 is far below half a step and stays at the centre.
    const Case k_cases[] = {
        { "xbox360 lowest", PadKind::Xbox360, -32768, 6, "00 80" },
        { "xbox360 -1", PadKind::Xbox360, -1, 6, "ff ff" },
        { "xbox360 zero", PadKind::Xbox360, 0, 6, "00 00" },
        { "xbox360 +1", PadKind::Xbox360, 1, 6, "01 00" },
        { "xbox360 middle", PadKind::Xbox360, 12345, 6, "39 30" },
        { "xbox360 highest", PadKind::Xbox360, 32767, 6, "ff 7f" },
        { "dualshock4 lowest", PadKind::DualShock4, -32768, 0, "81" },
        { "dualshock4 -1", PadKind::DualShock4, -1, 0, "00" },
        { "dualshock4 zero", PadKind::DualShock4, 0, 0, "00" },
        { "dualshock4 +1", PadKind::DualShock4, 1, 0, "00" },
        { "dualshock4 half rounds up", PadKind::DualShock4, 16384, 0, "40" },
        { "dualshock4 12345 rounds up", PadKind::DualShock4, 12345, 0, "30" },
        { "dualshock4 highest", PadKind::DualShock4, 32767, 0, "7f" },
        { "dualsense lowest", PadKind::DualSense, -32768, 0, "81" },
        { "dualsense zero", PadKind::DualSense, 0, 0, "00" },
        { "dualsense -16384 rounds down", PadKind::DualSense, -16384, 0, "c0" },
        { "dualsense 12345 rounds up", PadKind::DualSense, 12345, 0, "30" },
        { "dualsense highest", PadKind::DualSense, 32767, 0, "7f" },
        { "ns2pro lowest", PadKind::SwitchPro, -32768, 4, "01 00" },
        { "ns2pro -1", PadKind::SwitchPro, -1, 4, "00 08" },
        { "ns2pro zero", PadKind::SwitchPro, 0, 4, "00 08" },
        { "ns2pro +1", PadKind::SwitchPro, 1, 4, "00 08" },
        { "ns2pro 12345 rounds up", PadKind::SwitchPro, 12345, 4, "03 0b" },  // 2048 + 771
        { "ns2pro -16384 rounds down", PadKind::SwitchPro, -16384, 4, "00 04" },  // 2048 - 1024
        { "ns2pro highest", PadKind::SwitchPro, 32767, 4, "ff 0f" },
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(c.name);
        // The same division as for a received datagram. The Xbox 360 rows show that the encoder
        // gets the exact integer back from the float: 12345 must return as 0x3039, and -32768 must
        // not be clamped to -32767.
        PadState state { .lx = c.raw / 32767.0f };
        auto report = encode_input_report(c.kind, state);
        size_t count = (c.bytes.size() + 1) / 3;
        EXPECT_EQ(hex(report.view().subspan(c.first, count)), c.bytes);
    }
    // Y is negated for the PlayStation kinds: 16384 up is 64 steps up, -64 in the report.
    PadState up { .ly = 16384 / 32767.0f };
    EXPECT_EQ(hex(encode_input_report(PadKind::DualShock4, up).view().subspan(1, 1)), "c0");
    // Negating the lowest Y gives 127.004, which rounds to 127 (7f). That still fits a signed
    // byte; 128 would wrap round to the opposite end.
    PadState lowest_y { .ly = -32768 / 32767.0f };
    EXPECT_EQ(hex(encode_input_report(PadKind::DualSense, lowest_y).view().subspan(1, 1)), "7f");
}

// Output reports carry no length of their own on the stream and are cut by these sizes, so a wrong
// one would shift every report after the first.
TEST(ViiperReports, OutputReportSizes)
{
    EXPECT_EQ(output_report_size(PadKind::Xbox360), 2u);
    EXPECT_EQ(output_report_size(PadKind::DualShock4), 7u);
    EXPECT_EQ(output_report_size(PadKind::DualSense), 6u);
    EXPECT_EQ(output_report_size(PadKind::SwitchPro), 34u);
}

}  // namespace viiper::test
