// The window suite's fixture: a private X server, a temporary home with a daemon.toml on a free port,
// a fake release source, and the steps the tests share (start, OCR waits, clicks on words, API calls).
#pragma once

#include "fake_forge.hpp"
#include "test_support.hpp"
#include "x_display.hpp"

#include "trv/process.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <thread>

namespace trv::test {

using namespace std::chrono_literals;

constexpr auto k_window_limit = 60s;  // llvmpipe under sanitizers starts slowly

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = free_tcp_port(true);
        write_config();
    }

    void write_config(const std::string& extra = "", bool setup_done = true)
    {
        std::filesystem::create_directories(home.config());
        write_text(home.config() / "daemon.toml",
            "api_port = " + std::to_string(port) + "\ninput_port = " + std::to_string(port + 1)
                + "\nsetup_done = " + (setup_done ? "true" : "false") + "\ntray = false\nupdate_remote = \"" + forge.base() + "/owner/repo\"\n" + extra);
    }

    std::unique_ptr<DaemonProcess> start(const std::vector<std::string>& args = {}, std::map<std::string, std::string> env = {})
    {
        env.emplace("DISPLAY", display.name());
        return std::make_unique<DaemonProcess>(args, home.root(), env);
    }

    bool api_answers() const
    {
        auto output = run_process({ .program = "curl",
            .args = { "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:" + std::to_string(port) + "/api/v1/ping" },
            .deadline = 10s });
        return output.ok() && output->out == "200";
    }

    // The page title and subtitle, read line by line (tesseract misses the large title beside small text).
    std::string header_text(const std::filesystem::path& shot) const
    {
        return display.read_text(shot, 214, 58, 500, 40) + display.read_text(shot, 214, 98, 700, 24);
    }

    // The first screenshot whose pixel has the colour (the window maps before its first frame is drawn).
    std::filesystem::path wait_for_pixel(const std::string& window, int x, int y, const std::string& colour, const std::string& name)
    {
        std::filesystem::path shot;
        eventually([&] {
            shot = display.screenshot(window, name);
            return display.pixel(shot, x, y) == colour;
        }, 60s);
        return shot;
    }

    // Text of a region once it holds `needle` (or the last reading after 60 s: OCR is slow on a loaded machine).
    std::string wait_for_text(const std::string& window, int x, int y, int width, int height, const std::string& needle, bool negate = true)
    {
        std::string text;
        eventually([&] {
            text = display.read_text(display.screenshot(window, "wait"), x, y, width, height, negate);
            return text.find(needle) != std::string::npos;
        }, 60s, 300ms);
        return text;
    }

    // The screen point of a word once OCR finds it (after 90 s: nothing; OCR of a whole shot is slow on a loaded machine).
    std::optional<std::pair<int, int>> wait_for_word(
        const std::string& window, const std::string& word, bool negate = true, bool last = false)
    {
        std::optional<std::pair<int, int>> found;
        eventually([&] { return (found = display.find_text(display.screenshot(window, "find"), word, negate, last)).has_value(); }, 90s, 300ms);
        return found;
    }

    bool click_word(
        const std::string& window, const std::string& word, int dy = 0, bool negate = true, bool last = false, int dx = 0)
    {
        auto found = wait_for_word(window, word, negate, last);
        if (found)
            display.click(found->first + dx, found->second + dy);
        return found.has_value();
    }

    // One API call through curl: the status code, then the body.
    std::pair<std::string, std::string> api(const std::string& method, const std::string& path, const std::string& body = "",
        const std::string& token = "") const
    {
        std::vector<std::string> args = { "-s", "-w", "\n%{http_code}", "-X", method, "http://127.0.0.1:" + std::to_string(port) + path };
        if (!body.empty())
            args.insert(args.end(), { "-H", "Content-Type: application/json", "--data-binary", body });
        if (!token.empty())
            args.insert(args.end(), { "-H", "Authorization: Bearer " + token });
        auto output = run_process({ .program = "curl", .args = args, .deadline = 10s });
        if (!output.ok())
            return {};
        size_t cut = output->out.rfind('\n');
        return { output->out.substr(cut + 1), output->out.substr(0, cut) };
    }

    std::string config_text() const { return file_text(home.config() / "daemon.toml"); }

    // The configuration text once it holds `needle` (the window saves in the frame after a click), up to 30 s.
    std::string wait_for_config(const std::string& needle) const
    {
        std::string text;
        eventually([&] { return (text = config_text()).find(needle) != std::string::npos; }, 30s);
        return text;
    }

    static std::string file_text(const std::filesystem::path& path)
    {
        std::error_code error;
        return std::filesystem::is_regular_file(path, error) ? read_text(path) : "";
    }

    // A file's text once it holds `needle` (or the last reading after 45 s): what a fake tool recorded.
    static std::string wait_for_file(const std::filesystem::path& path, const std::string& needle)
    {
        std::string text;
        eventually([&] { return (text = file_text(path)).find(needle) != std::string::npos; }, 45s);
        return text;
    }

    // A string value of daemon.toml's text ("" when the key is missing).
    static std::string toml_value(const std::string& text, const std::string& key)
    {
        std::smatch match;
        if (std::regex_search(text, match, std::regex("(^|\\n)" + key + " = \"([^\"]*)\"")))
            return match[2];
        return {};
    }

    static std::string pair_body(const std::string& password, const std::string& client_id = "d1")
    {
        return nlohmann::json { { "password", password }, { "client_name", "Deck" }, { "client_id", client_id } }.dump();
    }

    // The table "[name]" of a TOML text up to the next table; empty when absent.
    static std::string toml_table(const std::string& text, const std::string& name)
    {
        size_t at = text.find("[" + name + "]");
        if (at == std::string::npos)
            return {};
        size_t end = text.find("\n[", at + 1);
        return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }

    static size_t count(const std::string& text, const std::string& part)
    {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    TempHome home;
    FakeForge forge;
    XDisplay display { home.root() };
    uint16_t port = 0;
};

}  // namespace trv::test
