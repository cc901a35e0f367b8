/*
 * Drives notify_handler the way a desktop program's Notify call would and checks the answered id,
 * the stored record, the maps of actions and senders, and the saved file. The fixture supplies a
 * store in a temporary home, a clock that moves only when a test moves it, and icon folders under
 * that home. Since the clock stands still otherwise, tests either vary the summary or advance the
 * time to stay clear of the two-second repeat rule.
 */
#include "notifications/notify.hpp"
#include "test_support.hpp"
#include "trv/ids.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace trv {
namespace {

HintValue byte_hint(uint8_t value) { return HintValue { value }; }

HintValue image_hint(int32_t width, int32_t height)
{
    // Rows are packed without padding at four bytes per pixel, so the rowstride is width * 4. A
    // width of 0 gives no data and makes an unusable hint.
    std::string data(size_t(width) * height * 4, '\x40');
    return HintValue { HintValue::Fields { {
        { width }, { height }, { width * 4 }, { true }, { int32_t { 8 } }, { int32_t { 4 } }, { HintValue::Bytes { data } } } } };
}

std::string png_of(uint32_t width, uint32_t height)
{
    return *encode_png(Image { width, height, 3, std::vector<uint8_t>(size_t { width } * height * 3, 9) });
}

ImageSize picture_size(const Notification& record)
{
    // The record carries its picture as base64 text of an image file. If that cannot be read, the
    // default size makes the caller's comparison fail without a crash.
    auto size = read_image_size(base64_decode(record.image));
    return size.ok() ? *size : ImageSize {};
}

// A store in a private home, a clock the test moves, and icon folders of the test's own.
class NotifyHandler : public ::testing::Test {
protected:
    // Must stay the first member: members are initialised in the order they are declared, and both
    // the store and the icon folders below take their paths from it.
    test::TempHome home;
    uint64_t clock = 1'000'000;
    std::shared_ptr<NotificationStore> store = load_notification_store(
        home.data() / "notifications.json", std::make_shared<EventLog>(home.data() / "daemon.log"), true);
    // The lambda reads the member at each call, so changing clock between two notify calls is
    // enough to move the handler's time.
    NotifyEnv env { .now = [this] { return clock; },
        .icons = { .share = home.root() / "usr/share", .local_share = home.root() / "usr/local/share", .home = home.root() } };

    uint32_t notify(NotifyCall call) { return notify_handler(*store, call, env); }
    // Needs at least one stored record, since back() on an empty container is undefined.
    const Notification& newest() { return store->items.back(); }
};

TEST_F(NotifyHandler, StoresWhatNotifySendSends)
{
    uint32_t id = notify({ .app_name = "My App", .summary = "<b>Hi</b> &amp; you", .body = "body",
        .hints = { { "urgency", byte_hint(2) }, { "sender-pid", HintValue { int32_t { 77 } } } }, .sender = ":1.5" });
    EXPECT_EQ(id, 1u);
    const Notification& n = newest();
    EXPECT_EQ(n.app, "My App");
    EXPECT_EQ(n.summary, "Hi & you");
    EXPECT_EQ(n.body, "body");
    EXPECT_EQ(n.urgency, 2);
    EXPECT_EQ(n.ts, clock);
    EXPECT_FALSE(n.has_actions);
    EXPECT_EQ(store->sender_by_id.at(1), ":1.5");
    // Notifications can hold private text, so the file and its folder are open to the owner only.
    EXPECT_EQ(test::file_mode(home.data() / "notifications.json"), 0600u);
    EXPECT_EQ(test::file_mode(home.data()), 0700u);
}

TEST_F(NotifyHandler, UrgencyAndAppName)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, HintValue>> hints;
        std::string app_name;
        uint8_t urgency;
        std::string app;
    };
    // An integer of another type is cut to its low byte: 258 is 256 + 2, giving 2. Text is not
    // converted and leaves 0. A name of spaces alone is replaced by the default name, and trimming
    // also removes the no-break space U+00A0.
    const Case cases[] = {
        { "byte 2", { { "urgency", byte_hint(2) } }, "a", 2, "a" },
        { "uint32 258", { { "urgency", HintValue { uint32_t { 258 } } } }, "a", 2, "a" },
        { "text", { { "urgency", HintValue { std::string("2") } } }, "a", 0, "a" },
        { "no hints, spaces as name", {}, "   ", 0, "Система" },
        { "name trimmed", {}, " \u00A0mail ", 0, "mail" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock += 5000;
        notify({ .app_name = c.app_name, .summary = c.name, .hints = c.hints });
        EXPECT_EQ(newest().urgency, c.urgency);
        EXPECT_EQ(newest().app, c.app);
    }
}

TEST_F(NotifyHandler, RepeatsReplacementAndEmptyTexts)
{
    // The tags are stripped first, which leaves no text. No id is used up, as the next call still
    // gets 1.
    EXPECT_EQ(notify({ .app_name = "a", .summary = "<b></b>" }), 0u) << "nothing to show";
    EXPECT_EQ(notify({ .app_name = "a", .summary = "s" }), 1u);
    clock += 1999;
    EXPECT_EQ(notify({ .app_name = "a", .summary = "s" }), 1u) << "a repeat answers the newest id";
    // A different summary is no repeat, even though the clock has not moved.
    EXPECT_EQ(notify({ .app_name = "a", .summary = "t" }), 3u) << "the repeat used up id 2";
    EXPECT_EQ(notify({ .app_name = "a", .replaces_id = 3, .summary = "t" }), 3u) << "a replacement is no repeat";
    EXPECT_EQ(store->items.size(), 2u);
    // The order changes from 1, 3 to 3, 1.
    notify({ .app_name = "a", .replaces_id = 1, .summary = "moved" });
    EXPECT_EQ(newest().id, 1u) << "the replaced record goes to the back";
    // An id that is not in the store is taken over as it is, and the counter jumps past it.
    EXPECT_EQ(notify({ .app_name = "a", .replaces_id = 500, .summary = "far" }), 500u);
    EXPECT_EQ(store->next_id, 501u);
    // Replacing with blank texts removes record 3 and answers 0 as for any empty notification.
    // What remains is 1 and 500.
    EXPECT_EQ(notify({ .app_name = "a", .replaces_id = 3, .summary = " ", .body = "" }), 0u) << "replaced by nothing";
    std::vector<uint64_t> ids;
    for (const auto& n : store->items)
        ids.push_back(n.id);
    EXPECT_EQ(ids, (std::vector<uint64_t> { 1, 500 }));
    auto saved = read_notifications_json(test::read_text(home.data() / "notifications.json"));
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved->size(), 2u) << "the removal was saved";

    store->enabled = false;
    EXPECT_EQ(notify({ .app_name = "a", .summary = "off" }), 0u);
    // While recording is off, a call uses up no id.
    EXPECT_EQ(store->next_id, 501u);
}

TEST_F(NotifyHandler, ActionKeys)
{
    struct Case {
        const char* name;
        std::vector<std::string> actions;
        std::optional<std::vector<std::string>> keys;
    };
    // The list alternates key and label. The "default" key is left out of the map, and when no
    // other key remains there is no entry at all, though has_actions is still set. An empty key is
    // skipped; a last key without a label is kept.
    const Case cases[] = {
        { "default only", { "default", "Open" }, std::nullopt },
        { "reply and default", { "reply", "Reply", "default", "Open" }, std::vector<std::string> { "reply" } },
        { "empty key and a lone last key", { "", "Label", "archive" }, std::vector<std::string> { "archive" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t id = notify({ .app_name = "a", .summary = c.name, .actions = c.actions });
        EXPECT_TRUE(newest().has_actions);
        if (c.keys)
            EXPECT_EQ(store->actions_by_id.at(id), *c.keys);
        else
            EXPECT_FALSE(store->actions_by_id.contains(id));
    }
}

TEST_F(NotifyHandler, TheOldestOfTheHundredTwentyFirstLeavesTheMaps)
{
    // The numbered summaries keep the calls from being dropped as repeats on the unmoving clock,
    // so ids 1 to 121 are all used.
    for (int i = 0; i < 121; ++i)
        notify({ .app_name = "a", .summary = "n" + std::to_string(i), .actions = { "k", "K" }, .sender = ":1.9" });
    EXPECT_EQ(store->items.size(), 120u);
    EXPECT_EQ(store->items.front().id, 2u);
    // The maps are keyed by id and must lose their entries together with the evicted record, or
    // they would grow without end.
    EXPECT_FALSE(store->actions_by_id.contains(1));
    EXPECT_FALSE(store->sender_by_id.contains(1));
    EXPECT_TRUE(store->actions_by_id.contains(121));
}

TEST_F(NotifyHandler, PictureFromHintsOrIconFile)
{
    auto icon_folder = home.root() / "usr/share/icons/hicolor/96x96/apps";
    std::filesystem::create_directories(icon_folder);
    // This candidate comes first in the search but cannot be decoded, so the search has to go on
    // to the 96x96 one. The 20x20 picture comes last, and a width of 20 would reveal a wrong
    // order.
    test::write_text(home.root() / "usr/share/icons/hicolor/256x256/apps/firefox.png", "not a picture");
    test::write_text(icon_folder / "firefox.png", png_of(96, 96));
    test::write_text(home.root() / ".local/share/icons/hicolor/128x128/apps/firefox.png", png_of(20, 20));

    notify({ .app_name = "a", .app_icon = " firefox.png ", .summary = "icon" });
    // The spaces around the name are trimmed before it is stored and looked up.
    EXPECT_EQ(newest().icon, "firefox.png");
    EXPECT_EQ(picture_size(newest()).width, 96u) << "the first decodable candidate wins";

    notify({ .app_name = "a", .app_icon = "firefox", .summary = "hint", .hints = { { "image-data", image_hint(512, 256) } } });
    // A usable hint wins over the icon file. The longer side goes from 512 to 192, which takes 256
    // to 96.
    EXPECT_EQ(picture_size(newest()).width, 192u);
    EXPECT_EQ(picture_size(newest()).height, 96u);

    notify({ .app_name = "a", .app_icon = "firefox", .summary = "bad hint",
        .hints = { { "image-data", image_hint(0, 1) }, { "image_data", image_hint(8, 8) } } });
    // The second hint is usable at 8x8, but a width of 96 shows that it is not tried once the
    // first one is present.
    EXPECT_EQ(picture_size(newest()).width, 96u) << "an unusable first hint falls back to the icon file";

    notify({ .app_name = "a", .app_icon = "file://" + icon_folder.string() + "/firefox.png", .summary = "uri" });
    // The file exists, yet an icon given as a URI yields no picture.
    EXPECT_TRUE(newest().image.empty());
}

TEST_F(NotifyHandler, IconPathsThatAreNoFilesAreSkippedQuickly)
{
    auto fifo = home.root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading /dev/zero would never end, opening a FIFO for reading can wait for a writer, and a
    // directory has no contents to read. None of them may hold up or lose the notification itself.
    for (std::string path : { std::string("/dev/zero"), fifo.string(), home.root().string() }) {
        SCOPED_TRACE(path);
        clock += 5000;
        // Real time is measured here, because the fixture's clock would not show a blocked read.
        auto started = std::chrono::steady_clock::now();
        EXPECT_NE(notify({ .app_name = "a", .app_icon = path, .summary = "s" }), 0u);
        EXPECT_TRUE(newest().image.empty());
        EXPECT_EQ(newest().icon, path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}

TEST_F(NotifyHandler, IconCandidatesInOrder)
{
    // The order is the order of preference: the icon theme folders fill entries 0 to 9, then
    // pixmaps, then the folder in the home.
    auto list = icon_candidates("firefox.png", env.icons);
    ASSERT_EQ(list.size(), 12u);
    EXPECT_EQ(list[0], home.root() / "usr/share/icons/hicolor/256x256/apps/firefox.png");
    EXPECT_EQ(list[9], home.root() / "usr/local/share/icons/hicolor/48x48/apps/firefox.png");
    EXPECT_EQ(list[10], home.root() / "usr/share/pixmaps/firefox.png");
    EXPECT_EQ(list[11], home.root() / ".local/share/icons/hicolor/128x128/apps/firefox.png");
    // An absolute path is its own single candidate.
    EXPECT_EQ(icon_candidates("/opt/x.jpg", env.icons), (std::vector<std::filesystem::path> { "/opt/x.jpg" }));
    // The ending is swapped for .png, whereas a bare "png" has no dot, counts as a name and gets
    // the ending added.
    EXPECT_EQ(icon_candidates("app.xpm", env.icons)[0].filename(), "app.png");
    EXPECT_EQ(icon_candidates(".png", env.icons)[0].filename(), ".png");
    EXPECT_EQ(icon_candidates("png", env.icons)[0].filename(), "png.png");
}

TEST_F(NotifyHandler, LongTextsAreCutAtACharacterBoundary)
{
    std::string long_body = "a" + std::string(70'000, '\0') ;
    std::string cyrillic;
    // This letter takes two bytes in UTF-8, so the text is 80,000 bytes long.
    for (int i = 0; i < 40'000; ++i)
        cyrillic += "ж";
    notify({ .app_name = cyrillic, .summary = cyrillic, .body = std::string(100'000, 'b') });
    EXPECT_EQ(newest().summary.size(), k_notification_text_limit);
    EXPECT_EQ(newest().app.size(), k_notification_text_limit);
    EXPECT_EQ(newest().body.size(), k_notification_text_limit);
    clock += 5000;
    notify({ .app_name = "a", .summary = "x" + cyrillic });
    // One single-byte letter in front puts the two-byte letters at odd offsets, so an even limit
    // falls in the middle of one. With a limit of 10, "x" and four letters make 9 bytes and a
    // fifth would need 11.
    EXPECT_EQ(newest().summary.size(), k_notification_text_limit - 1) << "the cut never splits a character";
}

}  // namespace
}  // namespace trv
