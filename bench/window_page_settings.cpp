// The settings page at rest, then with the updates card's meter running during a 200 MB download
// from a loopback file server: the UI thread's CPU per frame (not the download thread's) and the
// download's throughput.
#include "window_bench.hpp"

#include "trv/process.hpp"
#include "update/page/updates_card.hpp"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Times the settings page twice: at rest through measure(), then frame by frame while a download
// runs from a local python server. run() has a file served, plants a made-up release that points
// at it, starts the download and draws until the downloading flag drops or 120 s pass. The port
// and size here feed both the server and the planted release, so the two agree.
constexpr uint64_t k_download_bytes = 200ull * 1024 * 1024;
constexpr int k_port = 47899;

double thread_cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500,000 ns give 2000.5.
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// A sparse file of the download's size in a fresh folder, served by python's file server.
std::optional<trv::ChildProcess> serve_file(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    // ftruncate sets the length without writing data. The file name must match the path in the
    // asset URL that run() builds.
    int fd = ::open((folder / "trv-daemon-linux-x86_64").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(k_download_bytes)) != 0)
        return std::nullopt;
    ::close(fd);
    auto server = trv::spawn({ .program = "python3",
        .args = { "-m", "http.server", std::to_string(k_port), "--bind", "127.0.0.1", "--directory", folder.string() } });
    if (!server)
        return std::nullopt;
    // Spawning returns before python listens on the port, so the download waits a second for it.
    std::this_thread::sleep_for(1s);
    return std::move(server.value());
}

void run(trv::SharedState&, trv::GuiApp& app, GLFWwindow* window)
{
    app.page = trv::Page::Settings;
    measure("settings page", app, window);

    // The process id keeps the folders of simultaneous runs apart.
    auto folder = std::filesystem::temp_directory_path() / ("trv-bench-download-" + std::to_string(::getpid()));
    auto server = serve_file(folder);
    if (!server) {
        std::printf("settings download: no file server (python3)\n");
        return;
    }
    app.pages.updates.release_check = trv::UpdateCheck { .current = "0.7.7", .latest = "9.9.9", .newer = true,
        .assets = { { "trv-daemon-linux-x86_64", "http://127.0.0.1:" + std::to_string(k_port) + "/trv-daemon-linux-x86_64",
            k_download_bytes } } };
    auto started = std::chrono::steady_clock::now();
    trv::start_update_download(app);
    std::vector<double> frames;
    while (app.pages.updates.downloading && std::chrono::steady_clock::now() - started < 120s) {
        // The clock counts this thread's CPU time, so the 16 ms sleep between frames adds nothing
        // to a sample.
        double before = thread_cpu_ms();
        frame(app, window, true);
        frames.push_back(thread_cpu_ms() - before);
        std::this_thread::sleep_for(16ms);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("settings download: %zu frames, UI thread CPU p50 %.2f ms p95 %.2f ms; %s in %.2f s = %.1f MB/s\n",
        frames.size(), percentile(frames, 0.5), percentile(frames, 0.95), app.pages.updates.download_path.empty() ? "FAILED" : "200 MB",
        seconds, 200 / seconds);
    // The error_code overloads keep a failed cleanup from throwing.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (!app.pages.updates.download_path.empty())
        std::filesystem::remove(app.pages.updates.download_path, ignored);
    // Later code using the same app must not see the made-up 9.9.9 release.
    app.pages.updates.release_check.reset();
}

static WindowPageBench registration("settings", run);

}  // namespace
