#include "x_display.hpp"

#include "trv/text.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace trv::test {

namespace {

using namespace std::chrono_literals;

std::string capture(const std::string& program, const std::vector<std::string>& args)
{
    auto output = run_process({ .program = program, .args = args, .deadline = 60s });
    return output.ok() && output->exit_code == 0 ? output->out : std::string();
}

}  // namespace

XDisplay::XDisplay(std::filesystem::path dir) : m_dir(std::move(dir))
{
    // A display number of its own, never :0 (a daemon once failed to open :0 right after another test's
    // server on it was gone) and apart from the monitor tests' 200 and up.
    int number = 100 + static_cast<int>(::getpid() % 100);
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    auto server = spawn({ .program = "Xvfb",
        .args = { ":" + std::to_string(number), "-screen", "0", "1400x1000x24", "-nolisten", "tcp" } });
    if (!server.ok())
        throw std::runtime_error(server.error());
    m_server.emplace(std::move(server.value()));
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    auto end = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    if (!std::filesystem::exists(socket))
        throw std::runtime_error("Xvfb did not come up on :" + std::to_string(number));
    m_name = ":" + std::to_string(number);
    if (const char* old = std::getenv("DISPLAY"))
        m_saved_display = old;
    ::setenv("DISPLAY", m_name.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
}

XDisplay::~XDisplay()
{
    if (m_saved_display)
        ::setenv("DISPLAY", m_saved_display->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
    if (m_server)
        m_server->kill_and_reap();
    // Killed outright, Xvfb leaves its lock and socket behind; the next server on this number must not
    // meet them.
    if (!m_name.empty()) {
        std::error_code error;
        std::filesystem::remove("/tmp/.X" + m_name.substr(1) + "-lock", error);
        std::filesystem::remove("/tmp/.X11-unix/X" + m_name.substr(1), error);
    }
}

std::optional<std::string> XDisplay::wait_for_window(std::chrono::milliseconds limit) const
{
    std::string found;
    bool shown = eventually([&] {
        found = trim_copy(capture("xdotool", { "search", "--onlyvisible", "--name", "^torvaline$" }));
        return !found.empty();
    }, limit, 100ms);
    if (!shown)
        return std::nullopt;
    m_window = found.substr(0, found.find('\n'));
    return m_window;
}

bool XDisplay::wait_for_no_window(std::chrono::milliseconds limit) const
{
    return eventually([&] { return trim_copy(capture("xdotool", { "search", "--name", "^torvaline$" })).empty(); }, limit, 100ms);
}

namespace {

// A ping to a window that is gone fails with BadWindow; Xlib's default handler would end the test program.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool XDisplay::wait_for_frames(int rounds, std::chrono::milliseconds limit) const
{
    if (m_window.empty())
        return false;
    Display* display = XOpenDisplay(m_name.c_str());
    if (!display)
        return false;
    auto old_handler = XSetErrorHandler(ignore_x_error);
    Window window = std::strtoul(m_window.c_str(), nullptr, 10);
    XWindowAttributes attributes {};
    bool answered = XGetWindowAttributes(display, window, &attributes) != 0;
    // GLFW sends the answer to the root window for whoever listens to its children's structure.
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    auto end = std::chrono::steady_clock::now() + limit;
    for (int round = 0; round < rounds && answered; ++round) {
        long stamp = ++m_pings;
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        answered = false;
        while (!answered && std::chrono::steady_clock::now() < end) {
            while (!answered && XPending(display)) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols
                    && reply.xclient.data.l[0] == static_cast<long>(ping) && reply.xclient.data.l[1] == stamp;
            }
            if (!answered) {
                pollfd connection { .fd = ConnectionNumber(display), .events = POLLIN, .revents = 0 };
                ::poll(&connection, 1, 100);
            }
        }
    }
    XSetErrorHandler(old_handler);
    XCloseDisplay(display);
    return answered;
}

int XDisplay::window_count() const
{
    int count = 0;
    for (auto line : split_lines(capture("xdotool", { "search", "--onlyvisible", "--name", "^torvaline$" })))
        count += line.empty() ? 0 : 1;
    return count;
}

std::filesystem::path XDisplay::screenshot(const std::string& window_id, const std::string& name) const
{
    auto path = m_dir / (name + ".png");
    capture("import", { "-display", m_name, "-window", window_id, path.string() });
    return path;
}

std::string XDisplay::pixel(const std::filesystem::path& png, int x, int y) const
{
    std::string geometry = "1x1+" + std::to_string(x) + "+" + std::to_string(y);
    return ascii_lower(trim_copy(capture("convert", { png.string(), "-crop", geometry, "-depth", "8", "-format", "#%[hex:p{0,0}]", "info:" })));
}

int XDisplay::count_colour(const std::filesystem::path& png, int x, int y, int width, int height, const std::string& colour) const
{
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    // The colour's pixels white, every other black: the mean times the area counts them.
    std::string count = capture("convert", { png.string(), "-crop", geometry, "+repage", "-alpha", "off", "-fill", "black",
        "+opaque", colour, "-fill", "white", "-opaque", colour, "-format", "%[fx:round(mean*w*h)]", "info:" });
    return std::stoi(trim_copy(count));
}

std::string XDisplay::read_text(const std::filesystem::path& png, int x, int y, int width, int height, bool negate) const
{
    auto region = m_dir / "ocr.png";
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    std::vector<std::string> args = { png.string(), "-crop", geometry, "+repage", "-resize", "300%", "-colorspace", "Gray" };
    if (negate)
        args.push_back("-negate");
    args.push_back(region.string());
    capture("convert", args);
    return capture("tesseract", { region.string(), "-", "-l", "rus+eng", "--psm", "6" });
}

std::optional<std::pair<int, int>> XDisplay::find_text(
    const std::filesystem::path& png, const std::string& word, bool negate, bool last) const
{
    // Light text on dark reads best negated, a filled button best as it is: the other way is the fallback.
    for (bool inverted : { negate, !negate }) {
        auto enlarged = m_dir / "find.png";
        std::vector<std::string> args = { png.string(), "-resize", "300%", "-colorspace", "Gray" };
        if (inverted)
            args.push_back("-negate");
        args.push_back(enlarged.string());
        capture("convert", args);
        // TSV columns: level page block paragraph line word left top width height confidence text.
        std::optional<std::pair<int, int>> found;
        for (auto line : split_lines(capture("tesseract", { enlarged.string(), "-", "-l", "rus+eng", "tsv" }))) {
            std::vector<std::string> fields(1);
            for (char c : line) {
                if (c == '\t')
                    fields.emplace_back();
                else
                    fields.back() += c;
            }
            if (fields.size() < 12 || fields[11].find(word) == std::string::npos)
                continue;
            int left = std::atoi(fields[6].c_str());
            int top = std::atoi(fields[7].c_str());
            int width = std::atoi(fields[8].c_str());
            int height = std::atoi(fields[9].c_str());
            found = std::pair { (left + width / 2) / 3, (top + height / 2) / 3 };
            if (!last)
                break;
        }
        if (found)
            return found;
    }
    return std::nullopt;
}

bool XDisplay::type(const std::string& text) const
{
    // xclip serves two requests and exits: the first is the read-back below, the second the window's
    // paste. It stays in the foreground, so this process knows when the window has fetched the text.
    auto server = spawn({ .program = "xclip", .args = { "-quiet", "-loops", "2", "-selection", "clipboard", "-i" }, .in = Stdio::Pipe });
    if (!server.ok())
        return false;
    for (size_t written = 0; written < text.size();) {
        ssize_t put = ::write(server->stdin_fd(), text.data() + written, text.size() - written);
        if (put <= 0)
            return false;
        written += size_t(put);
    }
    server->close_stdin();
    if (!eventually([&] { return clipboard() == text; }, 10s, 50ms))
        return false;
    // Held until the paste: a press and release that fall between two of the window's frames are lost.
    // Once xclip is gone a repeated ctrl+v finds the clipboard empty and pastes nothing.
    capture("xdotool", { "keydown", "ctrl+v" });
    bool fetched = eventually([&] { return server->has_exited(); }, 20s, 20ms);
    capture("xdotool", { "keyup", "ctrl+v" });
    wait_for_frames(2);
    return fetched;
}

void XDisplay::key(const std::string& keys) const
{
    capture("xdotool", { "keydown", keys });
    wait_for_frames(1);  // the next frame sees the keys down
    capture("xdotool", { "keyup", keys });
    wait_for_frames(2);
}

std::string XDisplay::clipboard() const
{
    return capture("xclip", { "-o", "-selection", "clipboard" });
}

void XDisplay::click(int x, int y) const
{
    // A frame with the pointer over the target, one with the button down, then the release: the frame
    // after the release acts on the click and the one after that shows its effect.
    capture("xdotool", { "mousemove", std::to_string(x), std::to_string(y) });
    wait_for_frames(2);
    capture("xdotool", { "mousedown", "1" });
    wait_for_frames(1);
    capture("xdotool", { "mouseup", "1" });
    wait_for_frames(3);
}

bool XDisplay::request_close(const std::string& window_id) const
{
    Display* display = XOpenDisplay(m_name.c_str());
    if (!display)
        return false;
    Window window = std::strtoul(window_id.c_str(), nullptr, 10);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}

std::string XDisplay::wm_class(const std::string& window_id) const
{
    Display* display = XOpenDisplay(m_name.c_str());
    if (!display)
        return {};
    XClassHint hint {};
    std::string text;
    if (XGetClassHint(display, std::strtoul(window_id.c_str(), nullptr, 10), &hint)) {
        text = std::string(hint.res_name ? hint.res_name : "") + "." + (hint.res_class ? hint.res_class : "");
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(display);
    return text;
}

}  // namespace trv::test
