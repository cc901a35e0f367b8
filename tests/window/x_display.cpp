#include "x_display.hpp"

#include "trv/text.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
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

// The display number Xvfb writes to its -displayfd descriptor (its standard output here).
std::string read_display_number(int fd)
{
    std::string text;
    char buffer[32];
    for (int tries = 0; tries < 300 && text.find('\n') == std::string::npos; ++tries) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, size_t(got));
    }
    return trim_copy(text);
}

}  // namespace

XDisplay::XDisplay(std::filesystem::path dir) : m_dir(std::move(dir))
{
    auto server = spawn({ .program = "Xvfb",
        .args = { "-displayfd", "1", "-screen", "0", "1400x1000x24", "-nolisten", "tcp" },
        .out = Stdio::Pipe });
    if (!server.ok())
        throw std::runtime_error(server.error());
    m_server.emplace(std::move(server.value()));
    std::string number = read_display_number(m_server->stdout_fd());
    if (number.empty())
        throw std::runtime_error("Xvfb reported no display");
    m_name = ":" + number;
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
}

std::optional<std::string> XDisplay::wait_for_window(std::chrono::milliseconds limit) const
{
    auto end = std::chrono::steady_clock::now() + limit;
    do {
        std::string found = trim_copy(capture("xdotool", { "search", "--onlyvisible", "--name", "^torvaline$" }));
        if (!found.empty())
            return found.substr(0, found.find('\n'));
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::nullopt;
}

bool XDisplay::wait_for_no_window(std::chrono::milliseconds limit) const
{
    auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (trim_copy(capture("xdotool", { "search", "--name", "^torvaline$" })).empty())
            return true;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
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

void XDisplay::type(const std::string& text) const
{
    capture("xdotool", { "type", "--delay", "60", text });
}

void XDisplay::key(const std::string& keys) const
{
    capture("xdotool", { "key", "--delay", "60", keys });
}

std::string XDisplay::clipboard() const
{
    return capture("xclip", { "-o", "-selection", "clipboard" });
}

void XDisplay::click(int x, int y) const
{
    capture("xdotool", { "mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1" });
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
