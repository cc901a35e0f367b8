// The extra-monitor part of the shared state: the session record behind its mutex, the newest captured
// frame, the capture process and the running capture's stop flag. Request threads, the window and the
// capture thread share it; the state lock goes before the frame lock, and neither is held while a tool runs.
#pragma once

#include "trv/process.hpp"
#include "monitor/environment.hpp"
#include "monitor/status_record.hpp"
#include "trv/config_enums.hpp"
#include "trv/event_log.hpp"
#include "trv/json_writer.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trv {

struct SourceGeometry {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// The session and the screen environment; the status view copies it.
struct MonitorState {
    std::string compositor;
    std::string output;  // shown and captured
    std::vector<OutputInfo> outputs;
    std::vector<CaptureTool> tools;
    std::string config_hint;
    std::string config_file;
    std::string last_error;  // of the capture
    std::string note;        // about this start (the mirror fallback)
    std::optional<std::string> created_output;     // made by this start, removed by the next stop
    std::optional<std::string> output_to_disable;  // switched on by this start, off by the next stop
    std::optional<std::pair<std::filesystem::path, std::string>> config_backup;  // file and its old text
    uint64_t started_at = 0;  // wall-clock ms of the last start
    SourceGeometry source_geometry;
    uint32_t width = k_screen_defaults.width;
    uint32_t height = k_screen_defaults.height;
    uint32_t fps = k_screen_defaults.fps;
    bool running = false;
    MonitorMode mode = MonitorMode::Extend;
    bool niri_virtual_supported = false;
    bool rfb = false;  // frames come from krfb's RFB server
    MonitorPosition position = MonitorPosition::Auto;
    MonitorBackend backend = MonitorBackend::Auto;
    uint8_t quality = k_screen_defaults.quality;
};

struct MonitorFrame {
    std::string jpeg;
    uint64_t ts_ms = 0;  // wall-clock ms of publishing; 0: none yet
    uint32_t width = 0;
    uint32_t height = 0;
};

struct FrameSlot {
    std::mutex mutex;
    MonitorFrame frame;
    std::atomic<uint64_t> frames { 0 };  // published since the session started
};

struct MonitorPart {
    // Held across a whole start or stop, so two of them never interleave; status and frames never take it.
    std::mutex control_mutex;
    std::mutex state_mutex;
    MonitorState state;
    std::shared_ptr<FrameSlot> frame_slot = std::make_shared<FrameSlot>();
    std::shared_ptr<ChildSlot> capture_child = std::make_shared<ChildSlot>();
    std::shared_ptr<EventLog> log;
    std::mutex stop_mutex;
    // The running capture thread's flag; while nothing runs it holds a flag that is already set.
    std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(true);
};

// Probes the screen environment (never blocking start-up for long) and builds the idle part.
std::shared_ptr<MonitorPart> make_monitor_part(std::shared_ptr<EventLog> log);

// Stores a finished JPEG with the session's size and counts it; an empty one is dropped.
void publish_frame(FrameSlot& slot, std::string jpeg, uint32_t width, uint32_t height);
// A copy of the newest JPEG; none before the first frame.
std::optional<std::string> monitor_frame_snapshot(FrameSlot& slot);
// A copy of the last discovered outputs.
std::vector<OutputInfo> monitor_outputs(MonitorPart& monitor);
// Probes the desktop, its outputs and tools without the lock, then stores them with a fresh hint.
void refresh_screen_environment(MonitorPart& monitor);

// The backend's display label, always in Russian.
std::string_view backend_label(MonitorBackend backend);
MonitorStatus monitor_status(MonitorPart& monitor);
// Ends the capture and undoes what the start changed, then lets the desktop settle (250 ms); harmless and
// immediate when nothing runs.
void monitor_stop(MonitorPart& monitor);
// The same for a caller that already holds the control lock (a start begins with it).
void stop_session(MonitorPart& monitor);

}  // namespace trv
