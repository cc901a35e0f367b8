/*
 * Runs the capture methods against fake command-line tools and checks the frames they publish, the
 * exact commands they run and how they end; the ffmpeg test only compares an argument list. A test
 * sets up a temporary home first, then the fakes, then a Session, whose job shares its monitor
 * part and stop flag with the capture. The capture blocks the test's own thread while a helper
 * thread watches the frame counter and raises the flag.
 */
#include "monitor/capture.hpp"
#include "../desktop_tools.hpp"
#include "test_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace trv {
namespace {

using namespace std::chrono_literals;

struct Session {
    std::shared_ptr<MonitorPart> monitor = std::make_shared<MonitorPart>();
    CaptureJob job;
    explicit Session(const std::filesystem::path& log, CaptureMethod method)
    {
        monitor->log = std::make_shared<EventLog>(log);
        // The job holds the same monitor pointer as the session, so frames the capture publishes
        // show up in the counter that run_until polls.
        job = CaptureJob { .output = "HEADLESS-1", .stop_flag = std::make_shared<std::atomic<bool>>(false), .monitor = monitor,
            .width = 320, .height = 200, .fps = 60, .method = method };
    }
    // Runs the method until `frames` were published (or 10 s passed), then stops it.
    Result<void> run_until(uint64_t frames, Result<void> (*method)(const CaptureJob&))
    {
        // The method blocks until it is told to stop, so another thread has to watch the counter:
        // 1000 waits of 10 ms make the 10 s limit.
        std::thread stopper([&] {
            for (int i = 0; i < 1000 && monitor->frame_slot->frames.load() < frames; ++i)
                std::this_thread::sleep_for(10ms);
            // Raised after a timeout too, so a capture that publishes nothing is still asked to
            // end and the test fails on its frame count.
            job.stop_flag->store(true);
        });
        auto ended = method(job);
        // The thread's lambda refers to this call's `frames` and to the session, so it must end
        // before either goes away.
        stopper.join();
        return ended;
    }
};

TEST(GrimCapture, DropsTheCursorThenJpegAndLivesOnPng)
{
    test::TempHome home;
    test::FakeTools tools(home);
    test::write_text(home.root() / "frame.png", test::solid_png(64, 40, { 0, 255, 0, 255 }));
    tools.add_real("cat");
    // Debian's grim: no "-c" in this fake, no JPEG at all, PNG on standard output.
    tools.add("grim", "case \"$*\" in *'-t png'*) exec cat '" + (home.root() / "frame.png").string() + "';; esac; exit 1");
    Session session(home.data() / "daemon.log", CaptureMethod::Grim);
    auto ended = session.run_until(3, grim_capture);
    EXPECT_TRUE(ended.ok()) << ended.error();
    EXPECT_GE(session.monitor->frame_slot->frames.load(), 3u);
    auto calls = tools.calls();
    // Two failed JPEG runs and then one PNG run for each of the three awaited frames: 2 + 3 = 5.
    ASSERT_GE(calls.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 5), (std::vector<std::string> {
        "grim -o HEADLESS-1 -c -t jpeg -q 75 -",
        "grim -o HEADLESS-1 -t jpeg -q 75 -",
        "grim -o HEADLESS-1 -t png -",
        "grim -o HEADLESS-1 -t png -",
        "grim -o HEADLESS-1 -t png -",
    })) << "once a PNG came where no JPEG did, JPEG is not asked for again";
    // The picture is 64 pixels wide, so 320 shows that the frame was scaled to the job's size.
    EXPECT_EQ(session.monitor->frame_slot->frame.width, 320u);
}

TEST(GrimCapture, RefusesAnUncheckedOutputAndCountsFailures)
{
    test::TempHome home;
    test::FakeTools tools(home, { { "grim", "exit 1" } });
    Session session(home.data() / "daemon.log", CaptureMethod::Grim);
    session.job.output = "x;exec";
    auto refused = grim_capture(session.job);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), invalid_output_name_text("x;exec"));
    EXPECT_TRUE(tools.calls().empty());

    session.job.output = "HEADLESS-1";
    // No thread raises the stop flag here: the method has to give up by itself after repeated
    // failures.
    auto failed = grim_capture(session.job);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "grim не может захватить выход HEADLESS-1");
    // 1 + 31 * 2 = 63 runs: the cursor option is dropped after its first failure and not tried
    // again.
    EXPECT_EQ(tools.calls().size(), 1u + 31u * 2u) << "one run without the cursor option, then JPEG and PNG each time";
}

TEST(ScreenshotCapture, PictureGoesThroughAPrivateFolder)
{
    test::TempHome home;
    test::FakeTools tools(home);
    test::write_text(home.root() / "frame.png", test::solid_png(64, 40, { 0, 255, 0, 255 }));
    tools.add_real("cat");
    // spectacle writes where "-o" says; the fake also notes the folder's mode.
    tools.add("spectacle", "cat '" + (home.root() / "frame.png").string() + "' > \"$4\"");
    Session session(home.data() / "daemon.log", CaptureMethod::Spectacle);
    // A lambda without captures converts to the plain function pointer run_until takes, which
    // leaves room for the extra tool name.
    auto ended = session.run_until(2, [](const CaptureJob& job) { return screenshot_capture(job, "spectacle"); });
    EXPECT_TRUE(ended.ok()) << ended.error();
    EXPECT_GE(session.monitor->frame_slot->frames.load(), 2u);
    auto calls = tools.calls();
    ASSERT_FALSE(calls.empty());
    std::string path = calls.front().substr(std::string("spectacle -b -n -o ").size());
    std::filesystem::path file(path);
    // The capture runs inside the test's process, so both see the same process id.
    EXPECT_EQ(file.filename(), "trv-frame-" + std::to_string(::getpid()) + ".png");
    EXPECT_EQ(file.parent_path().parent_path(), home.runtime()) << "under XDG_RUNTIME_DIR, in a folder of its own";
    EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << "the folder goes with the session";
}

TEST(FfmpegCapture, ArgumentsForTheXScreen)
{
    test::TempHome home;
    ::setenv("DISPLAY", ":7", 1);
    Session session(home.data() / "daemon.log", CaptureMethod::FfmpegX11);
    // The source gives the grabbed area and its offset on the screen (1280x800 at 1920,0), while
    // the job's own 320x200 becomes the scale filter.
    session.job.source = OutputGeometry { 1920, 0, 1280, 800 };
    session.job.fps = 30;
    EXPECT_EQ(ffmpeg_arguments(session.job), (std::vector<std::string> { "-loglevel", "error", "-nostdin", "-f", "x11grab",
        "-framerate", "30", "-video_size", "1280x800", "-draw_mouse", "1", "-i", ":7+1920,0", "-vf", "scale=320:200", "-f", "mjpeg",
        "-q:v", "8", "-" }));
}

}  // namespace
}  // namespace trv
