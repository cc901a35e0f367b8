// The screen page with the live card while a new 1280×800 frame arrives for every frame of the window,
// the time to decode and upload one such frame at full size and at the size the preview is drawn, and
// the audio page with 20 playing applications picked from.
#include "window_bench.hpp"

#include "gui/app.hpp"
#include "gui/preview.hpp"
#include "monitor/lib/frame_image.hpp"
#include "monitor/monitor.hpp"
#include "state.hpp"
#include "status/status.hpp"

#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdio>

using namespace trv;

namespace {

std::string test_frame(uint32_t seed)
{
    RgbaImage image { std::vector<uint8_t>(size_t(1280) * 800 * 4), 1280, 800 };
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<uint8_t>((i * 7 + seed * 13) >> 4);
    auto jpeg = encode_jpeg(image.view(), 1280, 800, 75);
    return jpeg.ok() ? jpeg.value() : std::string();
}

void measure_screen(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    std::string frames[2] = { test_frame(1), test_frame(2) };
    app.status = status_snapshot(state);
    MonitorStatus& monitor = app.status.monitor;
    monitor.running = true;
    monitor.width = 1280;
    monitor.height = 800;
    monitor.fps = 30;
    monitor.backend_label = "зеркало";
    monitor.output = "screen";
    // No status refresh during the run: the live card stays drawn from this record.
    app.status_refreshed_at = std::chrono::steady_clock::now() + std::chrono::hours(1);
    app.page = Page::Screen;
    app.pages.screen.step = ScreenStep::Start;
    std::vector<double> update;
    for (int i = 0; i < 101; ++i) {
        publish_frame(*state.monitor->frame_slot, frames[i % 2], 1280, 800);
        monitor.frames = uint64_t(i) + 1;
        double cpu = 0;
        frame(app, window, true, &cpu);
        if (i > 0)
            update.push_back(cpu);
    }
    std::printf("%-22s update p50 %.2f ms  p95 %.2f ms (a new preview every frame; goal p95 <= 4 ms)\n", "screen, live",
        percentile(update, 0.5), percentile(update, 0.95));

    // Full size first: the baseline of the same run.
    uint32_t drawn_side = app.pages.screen.preview_side;
    for (uint32_t side : { 0u, drawn_side }) {
        std::vector<double> upload;
        int width = 0;
        for (int i = 0; i < 50; ++i) {
            auto start = std::chrono::steady_clock::now();
            auto image = decode_jpeg_rgba(frames[i % 2], k_max_preview_side, side);
            if (image.ok())
                upload_preview(app.pages.screen.texture, image.value());
            glFinish();
            upload.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            width = image.ok() ? image->width : 0;
        }
        std::string name = "preview " + std::string(side ? "drawn " + std::to_string(drawn_side) : "1280×800");
        std::printf("%-22s decode+upload p50 %.2f ms  p95 %.2f ms (decoded %d wide)\n", name.c_str(), percentile(upload, 0.5),
            percentile(upload, 0.95), width);
    }
    release_preview(app.pages.screen.texture);
    app.status = status_snapshot(state);
    app.status_refreshed_at = std::chrono::steady_clock::now();
}

void measure_audio(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    app.status = status_snapshot(state);
    app.page = Page::Audio;
    app.pages.audio.source = "apps";
    // Fresh list: the page does not ask pactl during the run.
    app.pages.audio.apps_refreshed_at = std::chrono::steady_clock::now() + std::chrono::hours(1);
    app.pages.audio.apps.clear();
    for (uint32_t i = 0; i < 20; ++i) {
        app.pages.audio.apps.push_back(SinkInput { .name = "Player " + std::to_string(i), .binary = "player" + std::to_string(i),
            .media = "track", .index = i + 1 });
        if (i % 3 == 0)
            app.pages.audio.picked.insert("Player " + std::to_string(i));
    }
    measure("audio, 20 apps", app, window);
    app.pages.audio.source = "system";
}

void run(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    measure_screen(state, app, window);
    measure_audio(state, app, window);
}

WindowPageBench registration("screen and audio", run);

}  // namespace
