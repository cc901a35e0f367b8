// A private X server (Xvfb) per test, and the few things the window tests do with it: find the
// daemon's window, take a screenshot, read pixels and text from it, click, type, and ask the window to
// close the way a window manager does (WM_DELETE_WINDOW).
//
// The window reads input once per frame: a key pressed and released between two frames is never seen,
// and two clicks between two frames act at the second click's point. So every click and key here is
// paced by the window itself: after each step the window is pinged (_NET_WM_PING, which GLFW answers
// while it takes its events) until it has taken the step and drawn the frames that follow it.
#pragma once

#include "trv/process.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace trv::test {

// Whether `check` holds within `limit`, asked again every `every` until then.
template<typename Check>
bool eventually(Check check, std::chrono::milliseconds limit = std::chrono::seconds(30), std::chrono::milliseconds every = std::chrono::milliseconds(200))
{
    for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
        if (check())
            return true;
        std::this_thread::sleep_for(every);
    }
    return check();
}

class XDisplay {
public:
    explicit XDisplay(std::filesystem::path dir);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N", also put into DISPLAY while this lives.
    const std::string& name() const { return m_name; }
    // The id of the top-level window titled exactly "torvaline", waiting up to `limit`. Clicks, keys and
    // typing are paced by the last window found here.
    std::optional<std::string> wait_for_window(std::chrono::milliseconds limit) const;
    // Whether the window answered `rounds` pings one after another within `limit`. Each answer comes
    // from a pass over the window's events, and a frame is drawn between two passes: after n answers the
    // window has taken every event sent before and drawn at least n - 1 frames since.
    bool wait_for_frames(int rounds, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool wait_for_no_window(std::chrono::milliseconds limit) const;
    int window_count() const;
    // The window's content as a PNG file under the test folder (a GL window on Xvfb is not in a capture
    // of the root window).
    std::filesystem::path screenshot(const std::string& window_id, const std::string& name) const;
    // "#rrggbb" of one pixel of a screenshot.
    std::string pixel(const std::filesystem::path& png, int x, int y) const;
    // How many pixels of a region have exactly the colour "#rrggbb".
    int count_colour(const std::filesystem::path& png, int x, int y, int width, int height, const std::string& colour) const;
    // Text recognised in a region (enlarged three times and negated first, for light-on-dark text).
    std::string read_text(const std::filesystem::path& png, int x, int y, int width, int height, bool negate = true) const;
    // Where a word is drawn: the centre of the first (or the last) box tesseract reads as containing
    // `word` (whole screenshot, enlarged three times, negated unless `negate` is false; then the other way).
    std::optional<std::pair<int, int>> find_text(
        const std::filesystem::path& png, const std::string& word, bool negate = true, bool last = false) const;
    // A left click at a point of the screen; returns once the window has drawn the frame after it.
    void click(int x, int y) const;
    // Pastes the text into the focused field: the text goes on the CLIPBOARD and ctrl+v is held until the
    // window has fetched it (any text, whatever the keymap). False when the window never asked for it.
    [[nodiscard]] bool type(const std::string& text) const;
    // Presses keys such as "ctrl+a", "BackSpace", "Escape": held for one frame of the window, then let go.
    void key(const std::string& keys) const;
    // The CLIPBOARD selection's text.
    std::string clipboard() const;
    // Sends WM_DELETE_WINDOW to the window.
    bool request_close(const std::string& window_id) const;
    std::string wm_class(const std::string& window_id) const;

private:
    std::filesystem::path m_dir;
    std::optional<ChildProcess> m_server;
    std::string m_name;
    std::optional<std::string> m_saved_display;
    mutable std::string m_window;
    mutable long m_pings = 0;
};

}  // namespace trv::test
