// Byte layouts of the input reports as the VIIPER server reads them; the offsets are in the tables of
// the encoder for each kind below.
#include "viiper/reports.hpp"

#include <cmath>
#include <utility>

namespace viiper {

namespace {

using BitMap = std::pair<uint32_t, uint32_t>;  // pad state bit, report bit

float clamp(float value, float low, float high)
{
    // NaN lands on `low` rather than reaching an undefined float-to-integer conversion.
    return value > high ? high : (value > low ? value : low);
}

uint8_t trigger_byte(float trigger) { return static_cast<uint8_t>(clamp(trigger, 0, 1) * 255); }
bool trigger_pressed(float trigger) { return trigger > 0.5f; }

// The deck's int16 stick value back from the state's v / 32767, over the whole range (-32768 included).
int32_t raw_stick(float value)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(clamp(value, -32768.0f / 32767, 1)) * 32767));
}

// round(v · steps / 32767): how the server maps the int16 range onto a narrower field. No int16 lands
// on a half step for these step counts, so how ties go never matters.
int32_t scaled_stick(float value, int32_t steps)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(raw_stick(value)) * steps / 32767));
}

int16_t wide_stick(float value) { return static_cast<int16_t>(raw_stick(value)); }
int8_t narrow_stick(float value) { return static_cast<int8_t>(scaled_stick(value, 127)); }
// Centre 0x800: -32768 and -32767 give 1, 32767 gives 4095.
uint16_t twelve_bit_stick(float value) { return static_cast<uint16_t>(0x800 + scaled_stick(value, 2047)); }

template<size_t N>
uint32_t map_buttons(uint32_t buttons, const std::array<BitMap, N>& table)
{
    uint32_t out = 0;
    for (auto [from, to] : table)
        if (buttons & from)
            out |= to;
    return out;
}

// The d-pad byte of the PlayStation reports: Up 0x01, Down 0x02, Left 0x04, Right 0x08.
uint8_t dpad_bits(uint32_t buttons)
{
    return static_cast<uint8_t>(map_buttons(buttons, std::array<BitMap, 4> { { { k_button_up, 0x01 },
        { k_button_down, 0x02 }, { k_button_left, 0x04 }, { k_button_right, 0x08 } } }));
}

void put_u16(uint8_t* out, uint16_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void put_u32(uint8_t* out, uint32_t value)
{
    put_u16(out, static_cast<uint16_t>(value));
    put_u16(out + 2, static_cast<uint16_t>(value >> 16));
}

void put_i16(uint8_t* out, int16_t value) { put_u16(out, static_cast<uint16_t>(value)); }

bool motion_at_rest(const PadState& state) { return state.motion[3] == 0 && state.motion[4] == 0 && state.motion[5] == 0; }

int16_t scaled(int16_t value, double factor)
{
    double result = std::round(value * factor);
    return static_cast<int16_t>(result > 32767 ? 32767 : (result < -32768 ? -32768 : result));
}

constexpr std::array<BitMap, 15> k_xbox360_buttons { { { k_button_up, 1u << 0 }, { k_button_down, 1u << 1 },
    { k_button_left, 1u << 2 }, { k_button_right, 1u << 3 }, { k_button_start, 1u << 4 },
    { k_button_back, 1u << 5 }, { k_button_ls, 1u << 6 }, { k_button_rs, 1u << 7 }, { k_button_lb, 1u << 8 },
    { k_button_rb, 1u << 9 }, { k_button_guide, 1u << 10 }, { k_button_a, 1u << 12 }, { k_button_b, 1u << 13 },
    { k_button_x, 1u << 14 }, { k_button_y, 1u << 15 } } };

// Shared by both PlayStation kinds; Guide moves from bit 0 to bit 16 on the DualSense.
constexpr std::array<BitMap, 10> k_playstation_buttons { { { k_button_x, 1u << 4 }, { k_button_a, 1u << 5 },
    { k_button_b, 1u << 6 }, { k_button_y, 1u << 7 }, { k_button_lb, 1u << 8 }, { k_button_rb, 1u << 9 },
    { k_button_back, 1u << 12 }, { k_button_start, 1u << 13 }, { k_button_ls, 1u << 14 }, { k_button_rs, 1u << 15 } } };

constexpr std::array<BitMap, 15> k_ns2pro_buttons { { { k_button_b, 1u << 0 }, { k_button_a, 1u << 1 },
    { k_button_y, 1u << 2 }, { k_button_x, 1u << 3 }, { k_button_rb, 1u << 4 }, { k_button_start, 1u << 6 },
    { k_button_rs, 1u << 7 }, { k_button_down, 1u << 8 }, { k_button_right, 1u << 9 }, { k_button_left, 1u << 10 },
    { k_button_up, 1u << 11 }, { k_button_lb, 1u << 12 }, { k_button_back, 1u << 14 }, { k_button_ls, 1u << 15 },
    { k_button_guide, 1u << 16 } } };

uint32_t playstation_buttons(const PadState& state, uint32_t guide_bit)
{
    uint32_t bits = map_buttons(state.buttons, k_playstation_buttons);
    if (state.buttons & k_button_guide)
        bits |= guide_bit;
    if (trigger_pressed(state.lt))
        bits |= 1u << 10;
    if (trigger_pressed(state.rt))
        bits |= 1u << 11;
    return bits;
}

// Bytes 0-3: the sticks as signed bytes, up positive on the deck, down positive in the report.
void put_narrow_sticks(uint8_t* out, const PadState& state)
{
    out[0] = static_cast<uint8_t>(narrow_stick(state.lx));
    out[1] = static_cast<uint8_t>(narrow_stick(-state.ly));
    out[2] = static_cast<uint8_t>(narrow_stick(state.rx));
    out[3] = static_cast<uint8_t>(narrow_stick(-state.ry));
}

// | 0-3 buttons | 4 lt | 5 rt | 6-7 lx | 8-9 ly | 10-11 rx | 12-13 ry | 14-19 zero |
void encode_xbox360(const PadState& state, uint8_t* out)
{
    put_u32(out, map_buttons(state.buttons, k_xbox360_buttons));
    out[4] = trigger_byte(state.lt);
    out[5] = trigger_byte(state.rt);
    put_i16(out + 6, wide_stick(state.lx));
    put_i16(out + 8, wide_stick(state.ly));
    put_i16(out + 10, wide_stick(state.rx));
    put_i16(out + 12, wide_stick(state.ry));
}

// | 0-3 sticks | 4-5 buttons | 6 d-pad | 7 lt | 8 rt | 9-18 zero (13, 18: touch flags) | 19-30 gyro xyz, accel xyz |
// Motion is fixed point here: accelerometer m/s² × 512 (1 g = 5023), gyro °/s × 16; the deck's 8192 per g
// and 16.384 per °/s are scaled to it.
void encode_dualshock4(const PadState& state, uint8_t* out)
{
    constexpr double k_accel_scale = 9.81 * 512 / 8192;  // 1 g reads 5023 as at rest
    constexpr double k_gyro_scale = 16 / 16.384;
    put_narrow_sticks(out, state);
    put_u16(out + 4, static_cast<uint16_t>(playstation_buttons(state, 1u << 0)));
    out[6] = dpad_bits(state.buttons);
    out[7] = trigger_byte(state.lt);
    out[8] = trigger_byte(state.rt);
    for (size_t i = 0; i < 3; ++i)
        put_i16(out + 19 + 2 * i, scaled(state.motion[i], k_gyro_scale));
    for (size_t i = 3; i < 6; ++i)
        put_i16(out + 19 + 2 * i, scaled(state.motion[i], k_accel_scale));
    if (motion_at_rest(state))
        put_i16(out + 29, -5023);
}

// | 0-3 sticks | 4-7 buttons | 8 d-pad | 9 lt | 10 rt | 11-20 zero (15, 20: touch flags) | 21-32 m0-m5 |
void encode_dualsense(const PadState& state, uint8_t* out)
{
    put_narrow_sticks(out, state);
    put_u32(out + 4, playstation_buttons(state, 1u << 16));
    out[8] = dpad_bits(state.buttons);
    out[9] = trigger_byte(state.lt);
    out[10] = trigger_byte(state.rt);
    for (size_t i = 0; i < 6; ++i)
        put_i16(out + 21 + 2 * i, state.motion[i]);
    if (motion_at_rest(state))
        put_i16(out + 31, -8192);
}

// | 0-3 buttons | 4-5 lx | 6-7 ly | 8-9 rx | 10-11 ry (12-bit, centre 2048) | 12-23 m3, m4, m5, m0, m1, m2 |
void encode_ns2pro(const PadState& state, uint8_t* out)
{
    uint32_t bits = map_buttons(state.buttons, k_ns2pro_buttons);
    if (trigger_pressed(state.rt))
        bits |= 1u << 5;
    if (trigger_pressed(state.lt))
        bits |= 1u << 13;
    put_u32(out, bits);
    put_u16(out + 4, twelve_bit_stick(state.lx));
    put_u16(out + 6, twelve_bit_stick(state.ly));
    put_u16(out + 8, twelve_bit_stick(state.rx));
    put_u16(out + 10, twelve_bit_stick(state.ry));
    constexpr size_t k_order[6] = { 3, 4, 5, 0, 1, 2 };
    for (size_t i = 0; i < 6; ++i)
        put_i16(out + 12 + 2 * i, state.motion[k_order[i]]);
}

}  // namespace

size_t input_report_size(trv::PadKind kind)
{
    constexpr size_t k_sizes[] = { 20, 31, 33, 24 };
    return k_sizes[static_cast<size_t>(kind)];
}

size_t output_report_size(trv::PadKind kind)
{
    constexpr size_t k_sizes[] = { 2, 7, 6, 34 };
    return k_sizes[static_cast<size_t>(kind)];
}

InputReport encode_input_report(trv::PadKind kind, const PadState& state)
{
    InputReport report;
    report.size = input_report_size(kind);
    switch (kind) {
    case trv::PadKind::Xbox360:
        encode_xbox360(state, report.bytes.data());
        break;
    case trv::PadKind::DualShock4:
        encode_dualshock4(state, report.bytes.data());
        break;
    case trv::PadKind::DualSense:
        encode_dualsense(state, report.bytes.data());
        break;
    case trv::PadKind::SwitchPro:
        encode_ns2pro(state, report.bytes.data());
        break;
    }
    return report;
}

}  // namespace viiper
