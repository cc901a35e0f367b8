// The gamepads page as a user meets it: VIIPER started from the card (a `viiper` on PATH becomes the
// fake server), a pad created with a padded name, its one-time secret copied from the box, the pad
// removed, VIIPER stopped. The daemon runs as an unprivileged user, so VIIPER's key stays in the home.
#include "window_fixture.hpp"

#include "pairing/lib/auth.hpp"

#include <nlohmann/json.hpp>
#include "trv_test_paths.hpp"

namespace trv::test {
namespace {

constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

TEST_F(WindowTest, GamepadsStartViiperCreateCopyAndRemoveAPad)
{
    uint16_t viiper_port = free_tcp_port();
    write_config("api_token = \"" + std::string(k_token) + "\"\napi_password_hash = \"" + hash_password("pass")
        + "\"\n\n[viiper]\napi_addr = \"127.0.0.1:" + std::to_string(viiper_port) + "\"\nauto_start = false\n");
    home.add_tool("viiper", "exec '" TRV_FAKE_VIIPER_SERVER "' \"$@\"");
    std::map<std::string, std::string> env { { "DISPLAY", display.name() } };
    auto daemon = std::make_unique<DaemonProcess>(std::vector<std::string> {}, home.root(), env, unprivileged_launcher(home.root()));
    auto window = display.wait_for_window(k_window_limit);
    ASSERT_TRUE(window) << daemon->err();
    auto running = [&] {
        auto reply = nlohmann::json::parse(api("GET", "/api/v1/viiper", "", k_token).second, nullptr, false);
        return reply.is_object() && reply.value("running", false);
    };
    auto pads = [&] { return nlohmann::json::parse(api("GET", "/api/v1/pads", "", k_token).second, nullptr, false).dump(); };

    // OCR is too slow on a loaded machine for every step: the fixed layout of the 1180 × 790 window is
    // clicked where it is drawn.
    display.click(74, 193);  // the sidebar's "геймпады"
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 1070, 147, "#ffffff", "start"), 1070, 147), "#ffffff") << "the filled start button";
    EXPECT_FALSE(running());
    display.click(1104, 156);  // "запустить"
    ASSERT_TRUE(eventually(running)) << daemon->err();
    // The VIIPER card and the form below it are laid out from the window's own status copy, which lags
    // the API on a busy machine: the clicks wait until that copy shows VIIPER running (the top bar's dot
    // turns from warn to ok), or they land where the form is not yet drawn.
    EXPECT_EQ(display.pixel(wait_for_pixel(*window, 155, 20, "#34d3b0", "running"), 155, 20), "#34d3b0") << "the window's copy";
    display.click(380, 354);  // the name field
    ASSERT_TRUE(display.type("  Pad  "));
    display.click(709, 356);  // "создать"
    ASSERT_TRUE(eventually([&] { return pads().find("\"name\":\"Pad\"") != std::string::npos; })) << pads();

    std::string secret;
    ASSERT_TRUE(eventually([&] {
        display.click(522, 506);  // the box's "копировать"
        secret = display.clipboard();
        return secret.size() == 32;
    })) << secret;
    EXPECT_EQ(pads().find(secret), std::string::npos);
    EXPECT_EQ(read_text(home.data() / "daemon.log").find(secret), std::string::npos);
    EXPECT_EQ(daemon->err().find(secret), std::string::npos);

    // The pad's card shows once the window's status copy lists it: click until the pad is gone.
    auto pad_gone = [&] { return pads().find("\"name\":\"Pad\"") == std::string::npos; };
    EXPECT_TRUE(eventually([&] {
        display.click(1109, 580);  // the pad card's "удалить"
        return eventually(pad_gone, 2s);
    })) << pads();
    display.click(1024, 156);  // "стоп"
    EXPECT_TRUE(eventually([&] { return !running(); }));
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
