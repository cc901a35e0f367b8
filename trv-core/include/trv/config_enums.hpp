// The closed sets of choices of the configuration (pad kind; extra-monitor mode, backend and position),
// each with one name table shared by the TOML file, JSON text and parsed JSON values; and the extra
// screen's stream defaults.
// Pure functions over constant tables; callable from any thread.
#pragma once

#include "trv/result.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

namespace trv {

// The extra screen's stream defaults. Every record that carries these settings (the configuration, a
// start's request, its capture and layout jobs, the status) starts from them; the monitor feature owns
// their limits and the one clamp every writer applies.
struct ScreenStreamDefaults {
    uint32_t width = 1280;  // pixels
    uint32_t height = 800;  // pixels
    uint32_t fps = 15;
    uint8_t quality = 75;  // JPEG quality
};
inline constexpr ScreenStreamDefaults k_screen_defaults {};

// Declaration order is the ordinal order; the first variant is the default.
enum class PadKind : uint8_t { Xbox360, DualShock4, DualSense, SwitchPro };
enum class MonitorMode : uint8_t { Extend, Mirror };
enum class MonitorBackend : uint8_t { Auto, Hyprland, NiriVirtual, Vkms, Krfb, Mirror, X11, Gdigrab, Vdd };
enum class MonitorPosition : uint8_t { Auto, Right, Left, Above, Below };

// The names of each enum in ordinal order ("xbox360", "dual_shock4", ...).
std::span<const std::string_view> pad_kind_names();
std::span<const std::string_view> monitor_mode_names();
std::span<const std::string_view> monitor_backend_names();
std::span<const std::string_view> monitor_position_names();

std::string_view to_name(PadKind kind);
std::string_view to_name(MonitorMode mode);
std::string_view to_name(MonitorBackend backend);
std::string_view to_name(MonitorPosition position);

// Exact, case-sensitive match of the whole name; otherwise
// "unknown variant `{name}`, expected `a` or `b`" (two names) or "..., expected one of `a`, `b`, `c`".
Result<PadKind> read_pad_kind(std::string_view name);
Result<MonitorMode> read_monitor_mode(std::string_view name);
Result<MonitorBackend> read_monitor_backend(std::string_view name);
Result<MonitorPosition> read_monitor_position(std::string_view name);

// From a parsed JSON value: a name string, or an object whose single key is the name and whose
// content is null or an empty object. Any other value: "invalid type: {found}, expected enum PadKind".
Result<PadKind> read_pad_kind_value(const nlohmann::json& value);
Result<MonitorMode> read_monitor_mode_value(const nlohmann::json& value);
Result<MonitorBackend> read_monitor_backend_value(const nlohmann::json& value);
Result<MonitorPosition> read_monitor_position_value(const nlohmann::json& value);

// The standard refusal of a name that is not in `names`; shared by every enum reader.
std::string unknown_variant_text(std::string_view found, std::span<const std::string_view> names);

// How a refused JSON value is described in "invalid type: ..." messages: string "abc", integer `1`,
// float `1.5`, boolean `true`, null, a sequence, a map.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace trv
