// Keeps an X screen changing for bench/monitor_bench.sh: the root window filled red and blue in turn, the
// given number of times a second (default 60), from one connection until it is killed. One process for the
// whole run, so that the painting costs the server and the capture next to nothing.
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    int per_second = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen_painter: no X display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    Colormap colours = DefaultColormap(display, screen);
    XColor red {}, blue {}, exact {};
    XAllocNamedColor(display, colours, "red", &red, &exact);
    XAllocNamedColor(display, colours, "blue", &blue, &exact);
    auto period = std::chrono::microseconds(1'000'000 / per_second);
    auto next = std::chrono::steady_clock::now();
    for (unsigned long frame = 0;; ++frame) {
        XSetWindowBackground(display, root, frame % 2 ? red.pixel : blue.pixel);
        XClearWindow(display, root);
        XSync(display, False);
        next += period;
        std::this_thread::sleep_until(next);
    }
}
