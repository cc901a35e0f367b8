/*
 * Runs one GUI window from GLFW start to teardown. `run_window` sets up GLFW, the window and ImGui
 * behind destructor guards, gives the app a `GlfwWindowContext`, then hands control to
 * `run_frames`. Each pass there applies queued commands, builds a frame, swaps it only if its
 * fingerprint calls for it, and sleeps until an event or the app's deadline. Other threads touch
 * nothing but the queue and its mutex. The queue must be detached, and the preview textures
 * released, before the guards tear down GL and GLFW.
 */
#include "gui/window.hpp"

#include "gui/app.hpp"
#include "gui/fonts.hpp"
#include "gui/frame.hpp"
#include "gui/presented_frame.hpp"
#include "gui/preview.hpp"
#include "trv/image.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <chrono>
#include <vector>

namespace trv {

namespace {

std::mutex g_error_mutex;
std::string g_last_error;

extern "C" void on_glfw_error(int, const char* description)
{
    std::lock_guard lock(g_error_mutex);
    g_last_error = description ? description : "GLFW error";
}

Error glfw_error(const char* fallback)
{
    // Locked because the callback writes the same string. The fallback appears only if GLFW has
    // reported nothing since `GlfwLibrary` cleared the text.
    std::lock_guard lock(g_error_mutex);
    return make_error(g_last_error.empty() ? fallback : g_last_error);
}

enum class Command { Show, Close };

// The running window's command queue; `detach` ends it before GLFW goes away.
class GlfwWindowContext final : public WindowContext {
public:
    void show_and_focus() override { push(Command::Show); }
    void close() override { push(Command::Close); }
    void wake() override
    {
        // Holding the mutex over both the check and the post keeps `detach` from slipping in
        // between them.
        std::lock_guard lock(m_mutex);
        if (m_alive)
            glfwPostEmptyEvent();
    }

    std::vector<Command> take()
    {
        std::lock_guard lock(m_mutex);
        // Swapping the queue out lets the loop call GLFW without holding the mutex; a command
        // pushed meanwhile waits for the next pass.
        return std::exchange(m_commands, {});
    }
    void detach()
    {
        // Once this returns, neither `push` nor `wake` calls GLFW again, even if another thread
        // still holds the context.
        std::lock_guard lock(m_mutex);
        m_alive = false;
        m_commands.clear();
    }

private:
    void push(Command command)
    {
        std::lock_guard lock(m_mutex);
        if (!m_alive)
            return;
        m_commands.push_back(command);
        glfwPostEmptyEvent();  // under the mutex: GLFW is still initialised while m_alive holds
    }

    std::mutex m_mutex;
    std::vector<Command> m_commands;
    bool m_alive = true;
};

// GLFW's library lifetime for one window run.
struct GlfwLibrary {
    bool ready = false;
    GlfwLibrary()
    {
        {
            // Drops text from an earlier run, which would otherwise be reported as this run's
            // error.
            std::lock_guard lock(g_error_mutex);
            g_last_error.clear();
        }
        // GLFW allows this call before `glfwInit`, and the order matters: a failing init then
        // leaves its own text for `glfw_error`.
        glfwSetErrorCallback(on_glfw_error);
        ready = glfwInit() == GLFW_TRUE;
    }
    ~GlfwLibrary()
    {
        if (ready)
            glfwTerminate();
    }
};

struct GlfwWindow {
    GLFWwindow* handle = nullptr;
    ~GlfwWindow()
    {
        if (handle)
            glfwDestroyWindow(handle);
    }
};

// The flags and the pointer record how far setup got, so an early return undoes just those steps.
// Both backends shut down before the context because they keep their data in it.
struct ImGuiRun {
    ImGuiContext* context = nullptr;
    bool glfw_backend = false;
    bool gl_backend = false;
    ~ImGuiRun()
    {
        if (gl_backend)
            ImGui_ImplOpenGL3_Shutdown();
        if (glfw_backend)
            ImGui_ImplGlfw_Shutdown();
        if (context)
            ImGui::DestroyContext(context);
        clear_fonts();
    }
};

void set_icon(GLFWwindow* window)
{
    auto icon = decode_image_rgba(window_icon_png());
    if (!icon.ok())
        return;  // the window opens without an icon
    // The image only points at the decoded pixels; GLFW copies them during the call, so `icon` may
    // be freed on return.
    GLFWimage image { static_cast<int>(icon->width), static_cast<int>(icon->height), icon->pixels.data() };
    glfwSetWindowIcon(window, 1, &image);
}

Result<GLFWwindow*> create_window()
{
    // Hints affect only windows created after them, so they all come before `glfwCreateWindow`.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, "torvaline");
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "torvaline");
    GLFWwindow* window = glfwCreateWindow(k_window_width, k_window_height, "torvaline", nullptr, nullptr);
    if (!window)
        return glfw_error("the window could not be created");
    glfwSetWindowSizeLimits(window, k_window_min_width, k_window_min_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    set_icon(window);
    // The swap interval and the later OpenGL backend setup both act on the current context, so
    // this comes first.
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    return window;
}

void apply_commands(GlfwWindowContext& context, GLFWwindow* window)
{
    // Commands run in arrival order. A Show after a Close does not cancel it, since the close flag
    // is never reset here.
    for (Command command : context.take()) {
        if (command == Command::Show) {
            glfwShowWindow(window);
            glfwRestoreWindow(window);
            glfwRequestWindowAttention(window);
        } else {
            glfwSetWindowShouldClose(window, GLFW_TRUE);
        }
    }
}

// The X server lost the window's pixels (mapped again, uncovered): the next frame is drawn in full.
extern "C" void on_window_refresh(GLFWwindow* window)
{
    // Valid only while `run_frames` has its `PresentedFrame` stored as the user pointer.
    static_cast<PresentedFrame*>(glfwGetWindowUserPointer(window))->invalidate();
}

// Renders and swaps the frame unless it would show what the screen already shows.
void render(GLFWwindow* window, PresentedFrame& presented)
{
    // Runs even when the frame is then skipped, because ImGui needs every `NewFrame` ended before
    // the next one.
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    ImDrawData* data = ImGui::GetDrawData();
    // Size and uploads join the fingerprint because draw lists name a texture by its id: new
    // preview pixels alone would leave them identical.
    FrameSurface surface { .framebuffer_width = width, .framebuffer_height = height, .texture_uploads = preview_uploads() };
    if (!presented.needs_present(draw_data_fingerprint(*data, surface)))
        return;
    glViewport(0, 0, width, height);
    glClearColor(0.0314f, 0.0314f, 0.0314f, 0.706f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(data);
    glfwSwapBuffers(window);
}

void run_frames(GuiApp& app, GlfwWindowContext& context, GLFWwindow* window)
{
    using Clock = std::chrono::steady_clock;
    // The repaint schedule stays; a repaint that changes nothing leaves the screen as it is.
    PresentedFrame presented;
    // The pointer refers to a local variable, so it and the callback are both cleared before this
    // function returns.
    glfwSetWindowUserPointer(window, &presented);
    glfwSetWindowRefreshCallback(window, on_window_refresh);
    // Input shows its effect in the frame after the one that saw it; after an event the loop draws one
    // more frame soon instead of waiting out the idle interval.
    bool follow_up = true;
    while (true) {
        apply_commands(context, window);
        // Read once per pass, so the app gets one last frame with `close_requested` set and the
        // loop ends after that same frame. A close arriving later in the pass is seen on the next
        // one.
        bool close = glfwWindowShouldClose(window);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        auto wait = update_window(app, FrameInput { .close_requested = close, .now = Clock::now() });
        render(window, presented);
        if (close)
            break;
        // Only shortens the wait: 500 ms becomes 16 ms, while 10 ms stays 10 ms.
        if (follow_up)
            wait = std::min(wait, std::chrono::milliseconds(16));
        auto before = Clock::now();
        glfwWaitEventsTimeout(std::chrono::duration<double>(wait).count());
        // Waking more than 1 ms early counts as an event. With a 500 ms wait, returning after 120
        // ms sets the flag, while 499.5 ms is taken as a timeout. A follow-up wait that runs its
        // full 16 ms clears it again, and the idle interval returns.
        follow_up = Clock::now() - before < wait - std::chrono::milliseconds(1);
    }
    glfwSetWindowRefreshCallback(window, nullptr);
    glfwSetWindowUserPointer(window, nullptr);
}

}  // namespace

Result<void> run_window(std::shared_ptr<SharedState> state, std::shared_ptr<WindowControl> control)
{
    GlfwLibrary glfw;
    if (!glfw.ready)
        return glfw_error("GLFW could not start");
    // Locals are destroyed in reverse order, so ImGui goes first, then the window, then GLFW. Keep
    // the three guards declared in this order.
    GlfwWindow window;
    window.handle = TRY(create_window());

    ImGuiRun imgui;
    imgui.context = ImGui::CreateContext();
    // Null names stop ImGui from writing its settings and log files.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    imgui.glfw_backend = ImGui_ImplGlfw_InitForOpenGL(window.handle, true);
    imgui.gl_backend = ImGui_ImplOpenGL3_Init("#version 130");
    if (!imgui.glfw_backend || !imgui.gl_backend)
        return make_error("OpenGL 3 is not available");

    auto context = std::make_shared<GlfwWindowContext>();
    std::unique_ptr<GuiApp> app = create_app(state, control, context);
    run_frames(*app, *context, window.handle);
    // Must precede the guards' destructors: the context is shared and may outlive this function.
    context->detach();
    // Deleting textures needs the GL context, which is still current here.
    release_preview(app->pages.screen.texture);
    release_preview(app->pages.deck.texture);
    return {};
}

}  // namespace trv
