/*
 * Captures one screen as JPEG frames, either by running a screenshot tool once per picture, by
 * reading the stream of a long-lived ffmpeg or through the RFB client. The loop on the detached
 * thread runs the job's method: an error is logged, stored as last_error and followed by another
 * try after a pause, while success ends the thread. The screenshot and ffmpeg methods test the
 * shared stop flag between pictures or reads, not during them. ffmpeg's process is therefore kept
 * in the monitor's shared slot, where another thread can end it.
 */
#include "monitor/capture.hpp"

#include "monitor/capture_pacing.hpp"
#include "monitor/lib/frame_image.hpp"
#include "monitor/mjpeg_splitter.hpp"
#include "trv/files.hpp"
#include "trv/image.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"

#include <cerrno>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace trv {

namespace {

using namespace std::chrono_literals;

constexpr auto k_restart_pause = 900ms;
// Bounds both what a tool may write to standard output and the size of the picture file read back.
constexpr size_t k_max_picture_bytes = 256 * 1024 * 1024;
constexpr size_t k_ffmpeg_read = 64 * 1024;
// Failures in a row before a method gives up; one good picture resets the count. The comparisons
// differ: grim stops at its 31st failure (>=), the screenshot tools at their 16th (>).
constexpr int k_grim_failures = 31;
constexpr int k_screenshot_failures = 15;
// A screenshot spans every screen, so it may be wider than a picture from elsewhere: what the encoder takes.
constexpr ImageLimits k_screenshot_limits { .max_side = k_max_image_side,
    .max_pixels = uint64_t { k_max_image_side } * k_max_image_side };

bool stopped(const CaptureJob& job) { return job.stop_flag->load(); }

void publish(const CaptureJob& job, std::string jpeg) { publish_frame(*job.monitor->frame_slot, std::move(jpeg), job.width, job.height); }

// A picture file or a PNG on standard output, decoded and encoded at the session's size.
bool publish_png(const CaptureJob& job, std::string_view png)
{
    auto image = decode_image_rgba(png, k_screenshot_limits);
    if (!image.ok())
        return false;
    // The rows are packed, four bytes per pixel: 1920 pixels make a stride of 7680 bytes. The view
    // only borrows the pixels, so the image has to outlive the encoding.
    ImageView view { image->pixels.data(), image->width, image->height, size_t { image->width } * 4, PixelFormat::Rgba };
    auto jpeg = encode_jpeg(view, job.width, job.height, job.quality);
    if (!jpeg.ok())
        return false;
    publish(job, std::move(jpeg).value());
    return true;
}

Result<RunOutput> run_screenshot_tool(const std::string& program, std::vector<std::string> args)
{
    return run_process(RunOptions { .program = program, .args = std::move(args), .deadline = k_screenshot_deadline,
        .max_output = k_max_picture_bytes });
}

bool ran_well(const Result<RunOutput>& run) { return run.ok() && run->exit_code == 0 && !run->timed_out; }

// Puts the new ffmpeg where a stop finds it; a process still there is ended first, never left running.
void hold_child(MonitorPart& monitor, ChildProcess child)
{
    // Swapped under the lock, killed after it: reaping can take a while, and a stop needs the same
    // lock to reach the new process.
    std::optional<ChildProcess> previous;
    {
        std::lock_guard lock(monitor.capture_child->mutex);
        previous = std::exchange(monitor.capture_child->child, std::move(child));
    }
    if (previous)
        previous->kill_and_reap();
}

Result<void> run_method(const CaptureJob& job)
{
    switch (job.method) {
    case CaptureMethod::Grim: return grim_capture(job);
    case CaptureMethod::Spectacle: return screenshot_capture(job, "spectacle");
    case CaptureMethod::GnomeScreenshot: return screenshot_capture(job, "gnome-screenshot");
    case CaptureMethod::FfmpegX11:
    case CaptureMethod::FfmpegGdigrab: return ffmpeg_capture(job);
    case CaptureMethod::Rfb: break;
    }
    // The stop flag and the frame slot are passed as raw pointers. They stay valid for the whole
    // call because the job holds shared pointers to the flag and to the monitor.
    return rfb_capture(RfbCapture { .host = job.rfb_host, .port = job.rfb_port, .stop = job.stop_flag.get(),
        .frame_slot = job.monitor->frame_slot.get(), .width = job.width, .height = job.height, .fps = job.fps,
        .quality = job.quality, .timings = job.rfb_timings });
}

}  // namespace

bool start_capture_thread(CaptureJob job)
{
    // Nobody joins a detached thread, so it owns the job: the shared pointers inside keep the stop
    // flag and the monitor alive until the loop returns.
    return spawn_detached("trv-monitor", ThreadRequired::No, [job = std::move(job)] { run_capture_loop(job); });
}

void run_capture_loop(const CaptureJob& job)
{
    while (!stopped(job)) {
        auto ran = run_method(job);
        // An error that arrives once the flag is set is usually the result of the stop itself,
        // such as a killed tool, so it is neither logged nor stored.
        if (ran.ok() || stopped(job))
            return;
        job.monitor->log->log("warn", "Экран: " + log_text(ran.error()));
        {
            std::lock_guard lock(job.monitor->state_mutex);
            job.monitor->state.last_error = ran.error();
        }
        // The flag is not looked at during the pause, so a stop can go unnoticed for up to 900 ms.
        std::this_thread::sleep_for(k_restart_pause);
    }
}

Result<void> grim_capture(const CaptureJob& job)
{
    if (!valid_output_name(job.output))
        return make_error(invalid_output_name_text(job.output));
    // Caps the rate at about 62 pictures a second: 120 fps gives 1000 / 120 = 8 ms, which is
    // raised to 16.
    auto interval = frame_interval(job.fps, 16ms);
    bool cursor = true;
    // Once grim wrote no JPEG but a PNG, it cannot write JPEG (a build without it): stop asking.
    bool ask_jpeg = true;
    int failures = 0;
    while (!stopped(job)) {
        auto start = std::chrono::steady_clock::now();
        if (ask_jpeg) {
            std::vector<std::string> args = { "-o", job.output };
            if (cursor)
                args.push_back("-c");
            args.insert(args.end(), { "-t", "jpeg", "-q", std::to_string(job.quality), "-" });
            auto run = run_screenshot_tool("grim", std::move(args));
            if (ran_well(run) && !run->out.empty()) {
                publish(job, std::move(run->out));
                failures = 0;
                sleep_rest_of_interval(start, interval);
                continue;
            }
            // The first failed JPEG run drops the cursor option for good and tries again at once,
            // without a pause or a counted failure. If the run without it fails too, the same pass
            // goes on to PNG.
            if (cursor) {
                cursor = false;
                continue;
            }
        }
        auto png = run_screenshot_tool("grim", { "-o", job.output, "-t", "png", "-" });
        // Only a PNG that was decoded and published ends the JPEG attempts. If PNG fails as well,
        // the fault may lie with the output, so the next pass asks for JPEG again.
        if (ran_well(png) && !png->out.empty() && publish_png(job, png->out)) {
            failures = 0;
            ask_jpeg = false;
        } else if (++failures >= k_grim_failures) {
            return make_error("grim не может захватить выход " + job.output);
        }
        sleep_rest_of_interval(start, interval);
    }
    return {};
}

Result<std::filesystem::path> make_private_capture_dir()
{
    std::filesystem::path base = std::filesystem::temp_directory_path();
    std::error_code ec;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && std::filesystem::path(runtime).is_absolute()
        && std::filesystem::is_directory(runtime, ec))
        base = runtime;
    // mkdtemp writes the final name over the six X characters in place, so it needs a writable
    // string, and that string afterwards holds the path.
    std::string pattern = (base / "trv-capture-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return make_error(pattern + ": " + system_error_text(errno));
    return std::filesystem::path(pattern);
}

Result<void> screenshot_capture(const CaptureJob& job, const std::string& tool)
{
    auto dir = TRY(make_private_capture_dir());
    // The name stays the same for the whole run, so one argument list serves every picture.
    auto file = dir / ("trv-frame-" + std::to_string(::getpid()) + ".png");
    std::vector<std::string> args = tool == "gnome-screenshot" ? std::vector<std::string> { "-f", file.string() }
                                                               : std::vector<std::string> { "-b", "-n", "-o", file.string() };
    // At most 20 pictures a second: 30 fps gives 33 ms, which is raised to 50.
    auto interval = frame_interval(job.fps, 50ms);
    int failures = 0;
    // Giving up breaks out of the loop with the error kept here instead of returning, so the
    // private folder is removed on that path too.
    Result<void> outcome;
    while (!stopped(job)) {
        auto start = std::chrono::steady_clock::now();
        bool published = false;
        if (ran_well(run_screenshot_tool(tool, args))) {
            // The file is removed as soon as it is read. A later run that exits with 0 but writes
            // nothing then fails at the read and is counted, instead of the old picture being
            // published again.
            auto png = read_regular_file(file, k_max_picture_bytes);
            std::error_code ec;
            std::filesystem::remove(file, ec);
            published = png.ok() && publish_png(job, *png);
        }
        if (published) {
            failures = 0;
        } else if (++failures > k_screenshot_failures) {
            outcome = make_error(tool + " не делает снимки экрана");
            break;
        }
        sleep_rest_of_interval(start, interval);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return outcome;
}

std::vector<std::string> ffmpeg_arguments(const CaptureJob& job)
{
    std::string size = std::to_string(job.source.width) + "x" + std::to_string(job.source.height);
    std::string fps = std::to_string(job.fps);
    std::vector<std::string> args = { "-loglevel", "error", "-nostdin" };
    // gdigrab takes the offset as options of its own, while x11grab wants it in the input name:
    // display :0 with an area at 1920,0 becomes ":0+1920,0".
    if (job.method == CaptureMethod::FfmpegGdigrab) {
        args.insert(args.end(), { "-f", "gdigrab", "-framerate", fps, "-offset_x", std::to_string(job.source.x), "-offset_y",
                                    std::to_string(job.source.y), "-video_size", size, "-draw_mouse", "1", "-i", "desktop" });
    } else {
        const char* env = std::getenv("DISPLAY");
        std::string display = env && is_valid_utf8(env) ? env : ":0";
        args.insert(args.end(), { "-f", "x11grab", "-framerate", fps, "-video_size", size, "-draw_mouse", "1", "-i",
                                    display + "+" + std::to_string(job.source.x) + "," + std::to_string(job.source.y) });
    }
    // Maps quality, where higher is better, to ffmpeg's scale, where lower is better, in integer
    // arithmetic: 100 gives 2, 80 gives 20 / 4 + 2 = 7, 1 gives 99 / 4 + 2 = 26.
    args.insert(args.end(), { "-vf", "scale=" + std::to_string(job.width) + ":" + std::to_string(job.height), "-f", "mjpeg",
                                "-q:v", std::to_string((100 - job.quality) / 4 + 2), "-" });
    return args;
}

Result<void> ffmpeg_capture(const CaptureJob& job)
{
    auto child = TRY(spawn(SpawnOptions { .program = "ffmpeg", .args = ffmpeg_arguments(job), .out = Stdio::Pipe }));
    // Taken before the child moves into the shared slot: this function keeps the reading end, the
    // slot keeps the process.
    Fd out = child.take_stdout();
    if (!out.valid())
        return make_error("ffmpeg: нет stdout");
    hold_child(*job.monitor, std::move(child));
    // Lives across reads, because a read can end in the middle of a picture or bring several at
    // once.
    MjpegSplitter splitter;
    std::string buffer(k_ffmpeg_read, '\0');
    auto on_frame = [&](std::string_view jpeg) { publish(job, std::string(jpeg)); };
    while (!stopped(job)) {
        // Blocks until ffmpeg writes, and the stop flag is not seen meanwhile. Ending the process
        // closes its end of the pipe, which makes this read return 0.
        ssize_t got = ::read(out.get(), buffer.data(), buffer.size());
        // End of output counts as success, so run_capture_loop returns and does not start ffmpeg
        // again.
        if (got == 0)
            return {};
        // An interrupted read is simply repeated; other errors wait 50 ms first so that a lasting
        // one does not spin.
        if (got < 0) {
            if (errno != EINTR)
                std::this_thread::sleep_for(50ms);
            continue;
        }
        splitter.feed(std::string_view(buffer.data(), static_cast<size_t>(got)), on_frame);
    }
    return {};
}

}  // namespace trv
