// What the status reports of the extra monitor: a plain copy of its session and screen environment, taken
// under the part's locks and owned by whoever holds it.
#pragma once

#include "monitor/lib/output_placement.hpp"
#include "trv/config_enums.hpp"
#include "trv/json_writer.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace trv {

struct CaptureTool {
    std::string name;
    bool installed = false;
    std::string path;  // as found on PATH; empty when not installed
    std::string purpose;
    std::string install_hint;
};

struct MonitorStatus {
    bool running = false;
    MonitorMode mode = MonitorMode::Extend;
    MonitorPosition position = MonitorPosition::Auto;
    MonitorBackend backend = MonitorBackend::Auto;
    std::string backend_label;
    std::string compositor;
    std::string output;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t fps = 0;
    uint8_t quality = 0;
    uint64_t frame_age_ms = 0;
    uint64_t frames = 0;
    std::vector<OutputInfo> outputs;
    std::vector<CaptureTool> tools;
    std::string config_hint;
    std::string config_file;
    std::string last_error;
    std::string note;
    std::string vm;
    bool vkms = false;
    bool niri_virtual = false;
    bool vkms_loaded = false;
    uint64_t started_at = 0;
};

void write_json(JsonWriter& writer, const OutputInfo& output);
void write_json(JsonWriter& writer, const CaptureTool& tool);
void write_json(JsonWriter& writer, const MonitorStatus& status);

}  // namespace trv
