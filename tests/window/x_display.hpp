// A private X server (Xvfb) per test, and the few things the window tests do with it: find the
// daemon's window, take a screenshot, read pixels and text from it, click, and ask the window to
// close the way a window manager does (WM_DELETE_WINDOW).
#pragma once

#include "trv/process.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace trv::test {

class XDisplay {
public:
    explicit XDisplay(std::filesystem::path dir);
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // ":N", also put into DISPLAY while this lives.
    const std::string& name() const { return m_name; }
    // The id of the top-level window titled exactly "torvaline", waiting up to `limit`.
    std::optional<std::string> wait_for_window(std::chrono::milliseconds limit) const;
    bool wait_for_no_window(std::chrono::milliseconds limit) const;
    int window_count() const;
    // The window's content as a PNG file under the test folder (a GL window on Xvfb is not in a capture
    // of the root window).
    std::filesystem::path screenshot(const std::string& window_id, const std::string& name) const;
    // "#rrggbb" of one pixel of a screenshot.
    std::string pixel(const std::filesystem::path& png, int x, int y) const;
    // Text recognised in a region (enlarged three times and negated first, for light-on-dark text).
    std::string read_text(const std::filesystem::path& png, int x, int y, int width, int height, bool negate = true) const;
    // Where a word is drawn: the centre of the first (or the last) box tesseract reads as containing
    // `word` (whole screenshot, enlarged three times, negated unless `negate` is false; then the other way).
    std::optional<std::pair<int, int>> find_text(
        const std::filesystem::path& png, const std::string& word, bool negate = true, bool last = false) const;
    // A left click at a point of the screen.
    void click(int x, int y) const;
    // Typing into the focused field (xdotool enters Cyrillic too) and pressing keys such as "Tab", "ctrl+a".
    void type(const std::string& text) const;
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
};

}  // namespace trv::test
