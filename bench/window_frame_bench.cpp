// Window frame cost, run under a private X server (xvfb-run ./window_frame_bench): the time create_app
// takes, CPU time per update_window + render on the overview (p50/p95, with glFinish so llvmpipe's
// work counts), empty and then with 50 paired clients, two notifications and the update banner, on the
// log page with long messages, the CPU an idle shown window uses over 10 s at its own repaint schedule
// (leaving repeated frames undrawn, beside drawing every repaint), then the first-run wizard's five steps
// and the security page with 500 clients.
#include "window_bench.hpp"

#include "gui/app.hpp"
#include "gui/frame.hpp"
#include "gui/presented_frame.hpp"
#include "gui/preview.hpp"
#include "gui/window.hpp"
#include "notifications/actions.hpp"
#include "notifications/notifications.hpp"
#include "state.hpp"
#include "status/status.hpp"
#include "trv/paths.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <mutex>
#include <string>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/resource.h>
#include <vector>

using namespace trv;
using Clock = std::chrono::steady_clock;

// Adds up the time of every thread in the process, so work a driver does on threads of its own
// counts too, while sleeping or blocked time does not. Callers use only the difference between two
// readings.
double cpu_ms()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Both fields go to milliseconds: 2 s and 500,000,000 ns give 2000 + 500 = 2500.
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

double frame(GuiApp& app, GLFWwindow* window, bool finish, double* update_ms, PresentedFrame* presented)
{
    double before = cpu_ms();
    // The backends go before ImGui::NewFrame, which reads the display size, time and input the
    // GLFW backend has just put into the ImGui IO.
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    update_window(app, FrameInput { .now = Clock::now() });
    // Read before ImGui::Render and before the early return below, so a frame left undrawn still
    // reports its update time.
    if (update_ms)
        *update_ms = cpu_ms() - before;
    // Needed even for a frame that is then skipped: it closes the frame begun above and produces
    // the draw data that is fingerprinted.
    ImGui::Render();
    if (presented) {
        FrameSurface surface { .texture_uploads = preview_uploads() };
        glfwGetFramebufferSize(window, &surface.framebuffer_width, &surface.framebuffer_height);
        if (!presented->needs_present(draw_data_fingerprint(*ImGui::GetDrawData(), surface)))
            return cpu_ms() - before;
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Waits for the queued drawing to end, so that its cost falls into this frame and not a later
    // one.
    if (finish)
        glFinish();
    glfwSwapBuffers(window);
    return cpu_ms() - before;
}

// Takes the values by copy because it sorts them; the caller's order stays. The index is p times
// the count, cut to a whole number and capped at the last: for 100 values 0.95 picks index 95, and
// 1.0 gives 100, capped to 99. The vector must hold at least one value.
double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * values.size()))];
}

void measure(const char* name, GuiApp& app, GLFWwindow* window)
{
    // Drawn but not sampled, so the one-time work of a page just switched to stays out of the
    // percentiles.
    frame(app, window, true);
    std::vector<double> update;
    std::vector<double> finished;
    for (int i = 0; i < 100; ++i) {
        double cpu = 0;
        // The update time is part of the returned frame time, so the two printed figures overlap
        // and must not be added.
        finished.push_back(frame(app, window, true, &cpu));
        update.push_back(cpu);
    }
    std::printf("%-22s update p50 %.2f ms  p95 %.2f ms   frame (glFinish) p50 %.2f ms  p95 %.2f ms\n", name,
        percentile(update, 0.5), percentile(update, 0.95), percentile(finished, 0.5), percentile(finished, 0.95));
}

namespace {

// Percent of a core over 10 s of repaints at the window's own schedule.
double idle_share(GuiApp& app, GLFWwindow* window, PresentedFrame* presented)
{
    // Uses CPU time for the cost but the steady clock for the end of the loop, since the wait
    // between repaints uses almost no CPU time.
    double idle_start = cpu_ms();
    auto idle_end = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < idle_end) {
        frame(app, window, false, nullptr, presented);
        // Sleeps until the next repaint is due or an event arrives, whichever is first. The
        // interval is asked for again after each frame, so it can follow the state of the app.
        glfwWaitEventsTimeout(std::chrono::duration<double>(repaint_interval(app)).count());
    }
    // Ten seconds are 10,000 ms, so dividing by 100 gives percent of one core: 50 ms of CPU is
    // 0.50%. Several busy threads can push it above 100.
    return (cpu_ms() - idle_start) / 100.0;
}

}  // namespace

// Runs the loop twice and so takes about 20 s: first with no PresentedFrame, which draws every
// repaint, then with a fresh one, which has nothing remembered from earlier measurements.
void idle(const char* name, GuiApp& app, GLFWwindow* window)
{
    double every = idle_share(app, window, nullptr);
    PresentedFrame presented;
    double changed = idle_share(app, window, &presented);
    std::printf("idle shown %-11s %.2f%% of a core over 10 s (drawing every repaint: %.2f%%, %.2fx; goal <= 0.5%%)\n", name,
        changed, every, every > 0 ? changed / every : 0.0);
}

namespace {

// The list lives inside the function so that it is built on first use. Registrations in other
// files run during static initialisation, whose order between files is not defined, and a plain
// global might not exist yet.
std::vector<std::pair<std::string, WindowPageRun>>& page_benches()
{
    static std::vector<std::pair<std::string, WindowPageRun>> benches;
    return benches;
}

// Stands in for the window control that create_app takes; main owns the GLFW window, so requests
// to show or close it do nothing.
class NoContext final : public WindowContext {
public:
    void show_and_focus() override {}
    void close() override {}
};

// The wizard's five steps, then the security page with 500 paired clients.
void measure_setup_pages(SharedState& state, GuiApp& app, GLFWwindow* window)
{
    { std::lock_guard lock(state.config->mutex); state.config->value.setup_done = false; }
    // Taken after the change, so the app's copy is not older than the configuration.
    app.status = status_snapshot(state);
    for (WizardStep step : k_wizard_steps) {
        app.pages.wizard.step = step;
        // The temporary string behind c_str lives until measure returns, because it lasts to the
        // end of the full expression.
        measure(("wizard step " + std::to_string(static_cast<int>(step))).c_str(), app, window);
    }
    app.pages.wizard.step = WizardStep::Language;
    idle("wizard", app, window);
    {
        // The lock covers only the edit and is released at the end of this block, before the
        // snapshot and the measured frames.
        std::lock_guard lock(state.config->mutex);
        state.config->value.setup_done = true;
        for (int i = 0; i < 500; ++i)
            state.config->value.clients.push_back({ "deck-" + std::to_string(i), "Deck " + std::to_string(i), 1, 1 });
    }
    app.status = status_snapshot(state);
    app.page = Page::Security;
    measure("security, 500 clients", app, window);
    app.page = Page::Overview;
}

}  // namespace

WindowPageBench::WindowPageBench(const char* name, WindowPageRun run)
{
    // Keeps just the name and the function; the WindowPageBench object itself holds nothing. main
    // reads the list later.
    page_benches().emplace_back(name, run);
}

int main()
{
    auto home = std::filesystem::temp_directory_path() / "trv-window-bench";
    std::filesystem::create_directories(home);
    // Set before the state is built, so that paths following the XDG variables land in the
    // temporary folder and not in the user's own. The last argument replaces values already set.
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    DaemonConfig config;
    config.setup_done = true;
    config.update_remote = "http://127.0.0.1:9/owner/repo";
    auto state = build_state(config, std::make_shared<EventLog>());
    for (int i = 0; i < 40; ++i)
        log_info(*state->log, "bench line " + std::to_string(i));

    if (!glfwInit())
        return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    GLFWwindow* window = glfwCreateWindow(k_window_width, k_window_height, "torvaline", nullptr, nullptr);
    glfwMakeContextCurrent(window);
    // Swaps do not wait for the display's refresh, so the loops run as fast as frames can be made.
    glfwSwapInterval(0);
    ImGui::CreateContext();
    // Stops ImGui from loading or saving a layout file, which could carry window settings from one
    // run into the next.
    ImGui::GetIO().IniFilename = nullptr;
    // Needs both the ImGui context and the current OpenGL context made above.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    // Wall time, unlike the frame figures, so any waiting inside create_app counts as well.
    auto created = Clock::now();
    auto app = create_app(state, std::make_shared<WindowControl>(), std::make_shared<NoContext>());
    double create_ms = std::chrono::duration<double, std::milli>(Clock::now() - created).count();
    frame(*app, window, true);  // the atlas upload

    std::vector<double> plain;
    std::vector<double> finished;
    // The two kinds of frame alternate, so a slow drift of the machine affects both sets alike.
    for (int i = 0; i < 200; ++i) {
        plain.push_back(frame(*app, window, false));
        finished.push_back(frame(*app, window, true));
    }
    std::printf("create_app            %.1f ms\n", create_ms);
    std::printf("frame (no glFinish)   p50 %.2f ms  p95 %.2f ms\n", percentile(plain, 0.5), percentile(plain, 0.95));
    std::printf("frame (glFinish)      p50 %.2f ms  p95 %.2f ms\n", percentile(finished, 0.5), percentile(finished, 0.95));

    // The overview as a busy user sees it: every paired client is a row drawn from a configuration copy
    // taken each frame.
    {
        std::lock_guard lock(state->config->mutex);
        // Last-seen times step back a minute per client: client 0 was seen now, client 49 was seen
        // 49 minutes ago.
        for (uint64_t i = 0; i < 50; ++i)
            state->config->value.clients.push_back(
                { .id = "deck-" + std::to_string(i), .name = "steam deck " + std::to_string(i), .last_seen_ms = now_ms() - i * 60'000 });
    }
    send_test_notification(*state->notifications);
    send_test_notification(*state->notifications);
    app->pages.updates.release_check = UpdateCheck { .current = "0.7.7", .latest = "9.0.0", .newer = true };
    app->status = status_snapshot(*state);
    std::vector<double> busy;
    for (int i = 0; i < 200; ++i)
        busy.push_back(frame(*app, window, true));
    std::printf("overview, 50 clients  p50 %.2f ms  p95 %.2f ms\n", percentile(busy, 0.5), percentile(busy, 0.95));

    // The log page with 40 messages of 2,000 characters each (wrapped every frame).
    for (int i = 0; i < 40; ++i)
        log(*state->log, i % 3 ? "info" : "warn", std::string(2000, char('a' + i % 26)));
    app->status = status_snapshot(*state);
    app->page = Page::Log;
    std::vector<double> log_frames;
    for (int i = 0; i < 200; ++i)
        log_frames.push_back(frame(*app, window, true));
    std::printf("log page, 40 × 2000   p50 %.2f ms  p95 %.2f ms\n", percentile(log_frames, 0.5), percentile(log_frames, 0.95));
    app->page = Page::Overview;

    idle("overview", *app, window);
    measure_setup_pages(*state, *app, window);
    // Registration order depends on how the files were initialised; sorting by name makes the run
    // order the same each time.
    std::sort(page_benches().begin(), page_benches().end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& [name, run] : page_benches()) {
        run(*state, *app, window);
        app->page = Page::Overview;
    }

    // The app goes first, while the ImGui and OpenGL contexts it was drawn with still exist. The
    // backends follow, then the contexts they depend on.
    app.reset();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    std::filesystem::remove_all(home);
    return 0;
}
