/*
 * Runs an Xvfb server for tests that need an X screen and points DISPLAY at it while the object
 * lives. The constructor finds a free display number, starts the server and waits for its socket;
 * if that fails it leaves a text in m_failure and DISPLAY as it was, so callers check failure()
 * first. DISPLAY belongs to the whole process, so nested screens must end in reverse order.
 */
#include "xvfb_screen.hpp"

#include "trv/process.hpp"

#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace trv::test {

XvfbScreen::XvfbScreen(const std::filesystem::path& dir)
{
    if (const char* old = std::getenv("DISPLAY"))
        m_saved_display = old;
    auto xvfb = which("Xvfb");
    if (!xvfb) {
        m_failure = "Xvfb is not installed (scripts/setup installs it)";
        return;
    }
    // Starting from the process id keeps parallel test runs apart: 1500 gives 200 + 100 = 300. A
    // lock file on that number moves the search up by one.
    int number = 200 + static_cast<int>(::getpid() % 700);
    while (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock"))
        ++number;
    m_display = ":" + std::to_string(number);
    m_server = std::make_unique<BackgroundProcess>(
        std::vector<std::string> { *xvfb, m_display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" },
        dir / ("xvfb" + std::to_string(number) + ".log"));
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!std::filesystem::exists(socket)) {
        m_failure = "Xvfb did not come up: " + m_server->output();
        return;
    }
    ::setenv("DISPLAY", m_display.c_str(), 1);
}

XvfbScreen::~XvfbScreen()
{
    // The server has to be gone before its files are removed.
    m_server.reset();
    // Killed outright, Xvfb leaves its lock and socket behind; the next screen must not mistake them.
    if (!m_display.empty() && m_failure.empty()) {
        // With an error_code, remove does not throw when a file cannot be deleted, which a
        // destructor could not let out.
        std::error_code ec;
        std::filesystem::remove("/tmp/.X" + m_display.substr(1) + "-lock", ec);
        std::filesystem::remove("/tmp/.X11-unix/X" + m_display.substr(1), ec);
    }
    // A DISPLAY that was not set before is unset again, not left as an empty string.
    if (m_saved_display)
        ::setenv("DISPLAY", m_saved_display->c_str(), 1);
    else
        ::unsetenv("DISPLAY");
}

}  // namespace trv::test
