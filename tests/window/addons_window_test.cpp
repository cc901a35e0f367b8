// The addons page as a user meets it: an addon folder typed into the import field is installed and
// switched on with its defaults; a loopback store typed with a trailing "/" is added once, its catalog
// shows, and "install" on a package installs and enables it.
#include "window_fixture.hpp"

#include "fake_file_server.hpp"
#include "zip_writer.hpp"

#include <gtest/gtest.h>

namespace trv::test {
namespace {

using namespace std::chrono_literals;

class AddonsWindowTest : public WindowTest {
protected:
    // Opens the window and goes to the addons page through the sidebar (its rows sit at fixed places).
    std::string open_addons_page()
    {
        daemon = start();
        auto window = display.wait_for_window(k_window_limit);
        if (!window)
            return {};
        wait_for_pixel(*window, 600, 700, "#111214", "shown");
        display.click(67, 481);
        std::string header = wait_for_text(*window, 214, 58, 500, 40, "аддоны");
        EXPECT_NE(header.find("аддоны"), std::string::npos) << header;
        return *window;
    }

    std::unique_ptr<DaemonProcess> daemon;
};

TEST_F(AddonsWindowTest, ImportsAFolderTypedIntoThePathField)
{
    write_text(home.root() / "pack" / "addon.json",
        R"({"id": "clock", "name": "Weather", "settings": [{"key": "face", "kind": "text", "default": "round"}]})");
    auto window = open_addons_page();
    ASSERT_FALSE(window.empty()) << (daemon ? daemon->err() : "");
    // The import field and its filled "install" button right of the 360-point field (fixed layout of the
    // 1180 × 790 window; white on black captions this small are not read reliably).
    display.click(275, 173);
    ASSERT_TRUE(display.type((home.root() / "pack").string()));
    display.click(660, 174);
    std::string config = wait_for_config("clock");
    EXPECT_NE(config.find("enabled = [\"clock\"]"), std::string::npos) << config;
    EXPECT_NE(config.find("round"), std::string::npos) << "the default stored: " << config;
    EXPECT_TRUE(std::filesystem::exists(home.config() / "addons" / "clock" / "addon.json"));
    EXPECT_TRUE(wait_for_word(window, "Weather")) << "the new addon's card";
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(AddonsWindowTest, AddsALoopbackStoreAndInstallsFromItsCatalog)
{
    FakeFileServer store;
    store.add_file("/store/repo.json",
        { .body = R"({"addons": [{"id": "clock", "name": "Weather", "tagline": "the forecast", "version": "1.2", "author": "me"}]})" });
    store.add_file("/store/extensions/clock.trvaddon",
        { .body = make_zip({ { .name = "addon.json", .data = R"({"id": "clock", "name": "Weather"})" } }) });
    auto window = open_addons_page();
    ASSERT_FALSE(window.empty()) << (daemon ? daemon->err() : "");
    display.click(280, 319);  // the store field
    ASSERT_TRUE(display.type(store.base() + "/store/"));
    display.click(688, 319);  // "add store", right of the 380-point field
    std::string config = wait_for_config("/store\"");
    EXPECT_NE(config.find("repos = [\"" + store.base() + "/store\"]"), std::string::npos) << config;
    auto package = wait_for_word(window, "Weather");
    ASSERT_TRUE(package) << "the catalog card";
    display.click(package->first + 60, package->second + 46);  // its "install", below the tagline
    config = wait_for_config("[\"clock\"]");
    EXPECT_NE(config.find("enabled = [\"clock\"]"), std::string::npos) << config;
    EXPECT_TRUE(std::filesystem::exists(home.config() / "addons" / "clock" / "addon.json"));
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
