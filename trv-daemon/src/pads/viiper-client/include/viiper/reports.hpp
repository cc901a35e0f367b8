// A pad state as the deck sends it, its input report for each pad kind, and the fixed size of each kind's
// output reports. Pure functions on fixed-size buffers (nothing is allocated per report); any thread.
#pragma once

#include "trv/config_enums.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace viiper {

// Bits of PadState::buttons.
enum PadButton : uint32_t {
    k_button_a = 1u << 0,
    k_button_b = 1u << 1,
    k_button_x = 1u << 2,
    k_button_y = 1u << 3,
    k_button_lb = 1u << 4,
    k_button_rb = 1u << 5,
    k_button_back = 1u << 6,
    k_button_start = 1u << 7,
    k_button_guide = 1u << 8,
    k_button_ls = 1u << 9,
    k_button_rs = 1u << 10,
    k_button_up = 1u << 11,
    k_button_down = 1u << 12,
    k_button_left = 1u << 13,
    k_button_right = 1u << 14,
};

struct PadState {
    uint32_t buttons = 0;
    float lt = 0, rt = 0;  // 0 to 1
    float lx = 0, ly = 0, rx = 0, ry = 0;  // -1 to 1
    std::array<int16_t, 6> motion {};  // m0-m2 gyro, m3-m5 accelerometer (m5 reads -8192 at rest: 8192 per g)
};

constexpr size_t k_max_input_report_size = 33;

struct InputReport {
    std::array<uint8_t, k_max_input_report_size> bytes {};
    size_t size = 0;

    std::span<const uint8_t> view() const { return { bytes.data(), size }; }
};

// 20 (xbox360), 31 (dual_shock4), 33 (dual_sense) or 24 (switch_pro) bytes, little-endian fields.
InputReport encode_input_report(trv::PadKind kind, const PadState& state);
size_t input_report_size(trv::PadKind kind);
// What the server sends back per report: 2, 7, 6 or 34 bytes.
size_t output_report_size(trv::PadKind kind);

}  // namespace viiper
