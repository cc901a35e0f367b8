// The capture thread of one extra-monitor session: it runs the chosen method (grim, a screenshot tool,
// ffmpeg or the RFB client) until its own stop flag is set, restarting a failed method after 900 ms, and
// publishes JPEG frames into the session's frame slot. Only this thread writes frames during a session.
#pragma once

#include "monitor/lib/output_probes.hpp"
#include "monitor/monitor.hpp"
#include "monitor/rfb.hpp"
#include "trv/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace trv {

enum class CaptureMethod : uint8_t { Grim, Spectacle, GnomeScreenshot, FfmpegX11, FfmpegGdigrab, Rfb };

// A hung screenshot tool is killed after this and counted as a failure.
constexpr std::chrono::milliseconds k_screenshot_deadline { 5'000 };

struct CaptureJob {
    std::string output;  // grim's output
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::shared_ptr<MonitorPart> monitor;  // frame slot, process slot, log and last_error
    OutputGeometry source;                 // the ffmpeg methods' area
    uint32_t width = k_screen_defaults.width;
    uint32_t height = k_screen_defaults.height;
    uint32_t fps = k_screen_defaults.fps;
    CaptureMethod method = CaptureMethod::Grim;
    uint8_t quality = k_screen_defaults.quality;
    std::string rfb_host = "127.0.0.1";
    uint16_t rfb_port = 5900;
    RfbTimings rfb_timings;
};

// Starts the detached thread; false when the system refused it.
bool start_capture_thread(CaptureJob job);
// The thread's body: runs the method until the stop flag is set (or ffmpeg's output ends).
void run_capture_loop(const CaptureJob& job);

// One method run, as the thread does it; success when it ended because of the stop flag.
Result<void> grim_capture(const CaptureJob& job);
Result<void> screenshot_capture(const CaptureJob& job, const std::string& tool);
Result<void> ffmpeg_capture(const CaptureJob& job);

// ffmpeg's command line for the job (x11grab or gdigrab).
std::vector<std::string> ffmpeg_arguments(const CaptureJob& job);

// A private folder (0700, made exclusively) for the screenshot tools' picture: under XDG_RUNTIME_DIR when
// that is an absolute folder, else under the temporary folder.
Result<std::filesystem::path> make_private_capture_dir();

}  // namespace trv
