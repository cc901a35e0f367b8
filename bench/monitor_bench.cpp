// Extra-monitor measurements run by the bench scripts:
//   monitor_bench outputs N        the time of list_outputs under the current desktop, N runs
//   monitor_bench jpeg N           encode_jpeg against a bare tjCompress2 of the same size, and scale + encode
//                                  of a 1920x1080 frame against a bare libyuv scale + tjCompress2 of it
//   monitor_bench rfb PORT SECS    frames/s of the RFB capture (at the server's size and scaled to 1280x800)
//                                  against the server on 127.0.0.1:PORT, beside a bare client that reads the
//                                  same incremental Raw updates and encodes nothing: the server's own rate
//   monitor_bench mirror SECS      published frames/s of the ffmpeg mirror at 15 and 30 fps and the frame age
//                                  while polling at 30/s (needs DISPLAY)
#include "monitor/lib/frame_image.hpp"
#include "monitor/outputs.hpp"
#include "monitor/rfb.hpp"
#include "monitor/session.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <libyuv/scale_argb.h>
#include <turbojpeg.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int bench_outputs(int runs)
{
    std::vector<double> times;
    std::string compositor;
    size_t count = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto listed = trv::list_outputs();
        times.push_back(ms_since(start));
        compositor = listed.compositor;
        count = listed.outputs.size();
    }
    std::printf("  %s, %zu output(s): median %.2f ms over %d runs\n", compositor.c_str(), count, median(times), runs);
    return 0;
}

// A picture with some detail, so the encoder has real work.
std::vector<uint8_t> test_picture(uint32_t w, uint32_t h, int channels)
{
    std::vector<uint8_t> pixels(size_t(w) * h * channels);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 7 + (i / (w * channels)) * 3) & 0xFF);
    return pixels;
}

// The encodings taken in turn in one loop, so a busy machine slows them alike; medians in ms.
struct JpegTimes {
    double bare, direct, bare_scaled, scaled;
};

// What encode_jpeg does for a 1920x1080 BGRX frame, written out with the libraries alone: a box-filtered
// libyuv scale to 1280x800, then tjCompress2 at q75, 4:2:0.
void bare_scale_and_compress(tjhandle handle, const std::vector<uint8_t>& bgrx, std::vector<uint8_t>& scaled)
{
    libyuv::ARGBScale(bgrx.data(), 1920 * 4, 1920, 1080, scaled.data(), 1280 * 4, 1280, 800, libyuv::kFilterBox);
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, scaled.data(), 1280, 1280 * 4, 800, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 75, TJFLAG_FASTDCT);
    tjFree(jpeg);
}

JpegTimes time_encodings(int runs)
{
    auto rgb = test_picture(1280, 800, 3);
    auto bgrx = test_picture(1920, 1080, 4);
    std::vector<uint8_t> scaled_bgrx(size_t(1280) * 800 * 4);
    tjhandle handle = tjInitCompress();
    trv::JpegEncoder encoder;
    std::vector<double> bare, direct, bare_scaled, scaled;
    for (int i = 0; i < runs; ++i) {
        unsigned char* jpeg = nullptr;
        unsigned long size = 0;
        auto start = Clock::now();
        tjCompress2(handle, rgb.data(), 1280, 1280 * 3, 800, TJPF_RGB, &jpeg, &size, TJSAMP_420, 75, TJFLAG_FASTDCT);
        bare.push_back(ms_since(start));
        tjFree(jpeg);
        start = Clock::now();
        (void)encoder.encode({ rgb.data(), 1280, 800, 1280 * 3, trv::PixelFormat::Rgb }, 1280, 800, 75);
        direct.push_back(ms_since(start));
        start = Clock::now();
        bare_scale_and_compress(handle, bgrx, scaled_bgrx);
        bare_scaled.push_back(ms_since(start));
        start = Clock::now();
        (void)encoder.encode({ bgrx.data(), 1920, 1080, 1920 * 4, trv::PixelFormat::Bgrx }, 1280, 800, 75);
        scaled.push_back(ms_since(start));
    }
    tjDestroy(handle);
    return { median(bare), median(direct), median(bare_scaled), median(scaled) };
}

int bench_jpeg(int runs)
{
    auto [bare, direct, bare_scaled, scaled] = time_encodings(runs);
    std::printf("  bare tjCompress2 1280x800 RGB q75:                     %.2f ms\n", bare);
    std::printf("  encode_jpeg 1280x800 RGB q75:                          %.2f ms (%.2fx bare; goal <= 1.2x)\n", direct, direct / bare);
    std::printf("  bare libyuv scale + tjCompress2 1920x1080 -> 1280x800: %.2f ms\n", bare_scaled);
    std::printf("  encode_jpeg 1920x1080 BGRX -> 1280x800:                %.2f ms (%.2fx the bare scale + tjCompress2)\n", scaled,
        scaled / bare_scaled);
    std::printf("  encode after scale, against encoding a 1280x800 frame: %.2fx (goal <= 1.5x)\n", scaled / bare);
    return 0;
}

double rfb_rate(uint16_t port, uint32_t w, uint32_t h, int seconds)
{
    std::atomic<bool> stop { false };
    trv::FrameSlot slot;
    trv::RfbCapture job { .port = port, .stop = &stop, .frame_slot = &slot, .width = w, .height = h, .fps = 60 };
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop = true;
    });
    auto start = Clock::now();
    auto ended = trv::rfb_capture(job);
    stopper.join();
    if (!ended.ok())
        std::printf("  rfb failed: %s\n", ended.error().c_str());
    return double(slot.frames.load()) / (ms_since(start) / 1000.0);
}

// The server's own rate: one full request, then an incremental one as soon as each update has been read,
// as the capture asks; nothing is decoded or encoded. Updates without rectangles count as no frame.
double bare_rfb_rate(uint16_t port, int seconds)
{
    auto session = trv::rfb_open("127.0.0.1", port, 4000ms);
    if (!session.ok())
        return 0;
    std::vector<uint8_t> buffer(1 << 20);
    int frames = 0;
    int fd = session->socket.get();
    auto read_exact = [&](size_t n) {
        while (n > 0) {
            ssize_t got = ::recv(fd, buffer.data(), std::min(n, buffer.size()), 0);
            if (got <= 0)
                return false;
            n -= size_t(got);
        }
        return true;
    };
    if (!trv::rfb_request_update(*session, false).ok())
        return 0;
    auto start = Clock::now();
    while (ms_since(start) < seconds * 1000.0) {
        if (!read_exact(4))
            break;
        if (buffer[0] != 0)
            return 0;  // x11vnc sends nothing else unasked to a client that set no cut text or bell
        uint16_t rects = uint16_t(buffer[2] << 8 | buffer[3]);
        for (uint16_t i = 0; i < rects; ++i) {
            if (!read_exact(12))
                return 0;
            size_t w = size_t(buffer[4] << 8 | buffer[5]), h = size_t(buffer[6] << 8 | buffer[7]);
            if (!read_exact(w * h * 4))
                return 0;
        }
        if (rects == 0)
            continue;
        ++frames;
        if (!trv::rfb_request_update(*session, true).ok())
            break;
    }
    return frames / (ms_since(start) / 1000.0);
}

int bench_rfb(uint16_t port, int seconds)
{
    auto probe = trv::rfb_open("127.0.0.1", port, 4000ms);
    if (!probe.ok()) {
        std::printf("  no RFB server: %s\n", probe.error().c_str());
        return 1;
    }
    uint32_t width = probe->width, height = probe->height;
    std::printf("  server frame buffer %ux%u\n", width, height);
    probe->socket.reset();
    // Interleaved pairs, so a busy moment slows both sides alike; medians.
    std::vector<double> bare, native, scaled;
    for (int pair = 0; pair < 3; ++pair) {
        bare.push_back(bare_rfb_rate(port, seconds));
        native.push_back(rfb_rate(port, width, height, seconds));
        scaled.push_back(rfb_rate(port, 1280, 800, seconds));
    }
    double server = median(bare);
    std::printf("  bare client, incremental Raw updates: %.1f /s (the server's own rate)\n", server);
    std::printf("  capture at the server's size:         %.1f frames/s (%.2fx the server; goal >= 30 where the server gives 30)\n",
        median(native), median(native) / server);
    std::printf("  capture scaled to 1280x800:           %.1f frames/s (%.2fx the server)\n", median(scaled), median(scaled) / server);
    return 0;
}

int bench_mirror(int seconds)
{
    auto monitor = std::make_shared<trv::MonitorPart>();
    monitor->log = std::make_shared<trv::EventLog>();
    for (uint32_t fps : { 15u, 30u }) {
        auto started = trv::monitor_start(monitor, trv::MonitorStart { .settings = { .mode = trv::MonitorMode::Mirror, .fps = fps } });
        if (!started.ok()) {
            std::printf("  start failed: %s\n", started.error().c_str());
            return 1;
        }
        std::this_thread::sleep_for(1s);
        uint64_t first = monitor->frame_slot->frames.load();
        std::vector<double> ages;
        auto start = Clock::now();
        while (ms_since(start) < seconds * 1000.0) {
            ages.push_back(double(trv::monitor_status(*monitor).frame_age_ms));
            std::this_thread::sleep_for(33ms);
        }
        double rate = double(monitor->frame_slot->frames.load() - first) / (ms_since(start) / 1000.0);
        std::printf("  ffmpeg x11grab at %u fps: %.1f frames/s (%.2fx), frame age p50 %.0f ms (interval %u ms)\n", fps, rate,
            rate / fps, median(ages), 1000 / fps);
        trv::monitor_stop(*monitor);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    int a = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    int b = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    if (what == "outputs")
        return bench_outputs(a);
    if (what == "jpeg")
        return bench_jpeg(a);
    if (what == "rfb")
        return bench_rfb(static_cast<uint16_t>(a), b);
    if (what == "mirror")
        return bench_mirror(a);
    std::fprintf(stderr, "usage: monitor_bench outputs|jpeg|rfb|mirror ...\n");
    return 2;
}
