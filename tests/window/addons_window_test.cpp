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
    // Opens the window and goes to the addons page through the sidebar.
    std::optional<std::string> open_addons_page()
    {
        daemon = start();
        auto window = display.wait_for_window(k_window_limit);
        if (!window || !click_word(*window, "аддоны"))
            return std::nullopt;
        if (!wait_for_word(*window, "пример"))
            return std::nullopt;
        return window;
    }

    std::unique_ptr<DaemonProcess> daemon;
};

TEST_F(AddonsWindowTest, ImportsAFolderTypedIntoThePathField)
{
    write_text(home.root() / "pack" / "addon.json",
        R"({"id": "clock", "name": "Clock", "settings": [{"key": "face", "kind": "text", "default": "round"}]})");
    auto window = open_addons_page();
    ASSERT_TRUE(window) << (daemon ? daemon->err() : "");
    auto hint = wait_for_word(*window, "путь");
    ASSERT_TRUE(hint);
    display.click(hint->first, hint->second);
    display.type((home.root() / "pack").string());
    // The filled "install" button right of the 360-point field, one row above "example" (white on
    // black captions this small are not read reliably).
    auto example = display.find_text(display.screenshot(*window, "typed"), "пример");
    ASSERT_TRUE(example);
    display.click(example->first + 378, example->second - 36);
    std::string config = wait_for_config("clock");
    EXPECT_NE(config.find("enabled = [\"clock\"]"), std::string::npos) << config;
    EXPECT_NE(config.find("round"), std::string::npos) << "the default stored: " << config;
    EXPECT_TRUE(std::filesystem::exists(home.config() / "addons" / "clock" / "addon.json"));
    EXPECT_TRUE(wait_for_word(*window, "Clock")) << "the new addon's card";
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

TEST_F(AddonsWindowTest, AddsALoopbackStoreAndInstallsFromItsCatalog)
{
    FakeFileServer store;
    store.add_file("/store/repo.json",
        { .body = R"({"addons": [{"id": "clock", "name": "Clockwork", "tagline": "a clock face", "version": "1.2", "author": "me"}]})" });
    store.add_file("/store/extensions/clock.trvaddon",
        { .body = make_zip({ { .name = "addon.json", .data = R"({"id": "clock", "name": "Clockwork"})" } }) });
    auto window = open_addons_page();
    ASSERT_TRUE(window) << (daemon ? daemon->err() : "");
    auto hint = wait_for_word(*window, "ссылка");
    ASSERT_TRUE(hint);
    display.click(hint->first, hint->second);
    display.type(store.base() + "/store/");
    display.click(hint->first + 408, hint->second);  // "add store", right of the 380-point field
    std::string config = wait_for_config("/store\"");
    EXPECT_NE(config.find("repos = [\"" + store.base() + "/store\"]"), std::string::npos) << config;
    ASSERT_TRUE(wait_for_word(*window, "Clockwork")) << "the catalog card";
    ASSERT_TRUE(click_word(*window, "установить", 0, true, true));
    config = wait_for_config("enabled");
    EXPECT_NE(config.find("enabled = [\"clock\"]"), std::string::npos) << config;
    EXPECT_TRUE(std::filesystem::exists(home.config() / "addons" / "clock" / "addon.json"));
    EXPECT_EQ(run_daemon({ "--quit" }, home.root()).status, 0);
    EXPECT_EQ(daemon->wait(30s), 0);
}

}  // namespace
}  // namespace trv::test
