// A private X screen (Xvfb, 1920x1080x24) on a free display number for the monitor tests; DISPLAY points
// at it while it lives. Stopped by its own process id at the end. Used from the test's own thread.
#pragma once

#include "test_support.hpp"

#include <memory>
#include <string>

namespace trv::test {

class XvfbScreen {
public:
    explicit XvfbScreen(const std::filesystem::path& dir);
    ~XvfbScreen();
    XvfbScreen(const XvfbScreen&) = delete;
    XvfbScreen& operator=(const XvfbScreen&) = delete;

    // Empty when the screen runs, else why not (Xvfb missing or it did not come up).
    const std::string& failure() const { return m_failure; }
    const std::string& display() const { return m_display; }

private:
    std::unique_ptr<BackgroundProcess> m_server;
    std::string m_display;
    std::string m_failure;
    std::optional<std::string> m_saved_display;
};

}  // namespace trv::test
