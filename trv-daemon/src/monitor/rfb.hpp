// The RFB (VNC) client that reads the frame buffer of krfb's virtual monitor: protocol 3.3, 3.7 or 3.8
// with security None, one fixed 32-bit pixel format, Raw rectangles only. Every server text and size is
// bounded before anything is allocated. Runs on the capture thread; a session belongs to that thread.
#pragma once

#include "monitor/monitor.hpp"
#include "trv/fd.hpp"
#include "trv/result.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace trv {

// Frame buffers larger than this on either side are refused at ServerInit.
constexpr uint32_t k_max_rfb_side = 8192;

struct RfbTimings {
    std::chrono::milliseconds connect_deadline { 10'000 };
    std::chrono::milliseconds connect_retry { 300 };
    std::chrono::milliseconds receive_timeout { 4'000 };
    std::chrono::milliseconds error_pause { 100 };
};

struct RfbSession {
    Fd socket;
    std::string name;  // the server's desktop name, at most 4096 bytes kept
    uint32_t width = 0;
    uint32_t height = 0;
};

// Connects (TCP_NODELAY, a receive timeout) and runs the handshake up to SetEncodings.
Result<RfbSession> rfb_open(const std::string& host, uint16_t port, std::chrono::milliseconds receive_timeout);
// The handshake alone, on a session whose socket is connected.
Result<void> rfb_handshake(RfbSession& session);
// One FramebufferUpdateRequest for the whole frame buffer.
Result<void> rfb_request_update(RfbSession& session, bool incremental);

struct RfbCapture {
    std::string host = "127.0.0.1";
    uint16_t port = 5900;
    const std::atomic<bool>* stop = nullptr;
    FrameSlot* frame_slot = nullptr;
    uint32_t width = k_screen_defaults.width;  // of the published frames
    uint32_t height = k_screen_defaults.height;
    uint32_t fps = k_screen_defaults.fps;
    int quality = k_screen_defaults.quality;
    RfbTimings timings;
};

// Connects (retrying until the deadline), then streams.
Result<void> rfb_capture(const RfbCapture& job);
// On an open session: asks for updates and publishes every complete one as a JPEG until the stop flag is
// set (success) or the stream fails. The next update is asked for before a complete one is encoded.
Result<void> rfb_stream(RfbSession& session, const RfbCapture& job);

}  // namespace trv
