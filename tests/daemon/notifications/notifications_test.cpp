/*
 * Tests the notification store from its JSON file to the views and back: loading decides the
 * records and the next id, adding drops quick repeats, and changes are written to the same file.
 * Each store lives in a temporary home, so tests share nothing. Builders produce the JSON text,
 * load_from turns it into a store, and the checks then read the store, its views or the files left
 * on disk. Stored records run from oldest to newest, whereas views list the newest first.
 */
#include "notifications/actions.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

std::string record_json(uint64_t id, uint8_t urgency = 1, uint64_t ts = 1000)
{
    // The id is also part of the summary, so records with different ids never have equal texts.
    return R"({"id":)" + std::to_string(id) + R"(,"app":"mail","summary":"s)" + std::to_string(id)
        + R"(","body":"b","icon":"i","image":"","urgency":)" + std::to_string(urgency) + R"(,"ts":)"
        + std::to_string(ts) + R"(,"has_actions":false})";
}

std::string records_json(uint64_t first, uint64_t count, uint8_t urgency = 1)
{
    // Ids run upwards from the first and the time is ten times the id, so a higher id is also
    // newer. A count of 0 gives "[]".
    std::string text = "[";
    for (uint64_t id = first; id < first + count; ++id)
        text += (id == first ? "" : ",") + record_json(id, urgency, id * 10);
    return text + "]";
}

// The text with the first occurrence of `from` replaced by `to`.
std::string edited(std::string text, std::string_view from, std::string_view to)
{
    // The text must contain `from`: if find fails, replace throws std::out_of_range, so a case
    // whose edit no longer applies fails instead of testing the unedited record.
    return text.replace(text.find(from), from.size(), to);
}

std::vector<uint64_t> ids_of(const std::vector<Notification>& records)
{
    std::vector<uint64_t> ids;
    for (const auto& record : records)
        ids.push_back(record.id);
    return ids;
}

std::shared_ptr<NotificationStore> load_from(const test::TempHome& home, std::optional<std::string> text, bool enabled = true)
{
    auto file = home.data() / "notifications.json";
    // Without text no file is created, which is the first-start case.
    if (text)
        test::write_text(file, *text);
    return load_notification_store(file, std::make_shared<EventLog>(home.data() / "daemon.log"), enabled);
}

TEST(NotificationStoreLoad, FileContentsDecideRecordsAndNextId)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::vector<uint64_t> ids;
        uint64_t next_id;
    };
    // These two records differ in which key is left out: icon is required, image may be absent.
    const std::string lacking_icon = R"([{"id":3,"app":"a","summary":"s","body":"b","urgency":0,"ts":1,"has_actions":true}])";
    const std::string lacking_image = R"([{"id":3,"app":"a","summary":"s","body":"b","icon":"","urgency":0,"ts":1,"has_actions":true}])";
    // The next id is the highest id plus one, not the last: 9 then 5 gives 10. One bad record
    // refuses the whole file, leaving no records and a next id of 1. The substr(1) calls drop an
    // opening bracket or brace so that two pieces join into one array or object, as in the
    // repeated key case, which becomes {"id":1,"id":2,...}.
    const Case cases[] = {
        { "no file", std::nullopt, {}, 1 },
        { "ids 5 and 9 in file order", "[" + record_json(9) + "," + record_json(5) + "]", { 9, 5 }, 10 },
        { "a record lacks icon", "[" + record_json(1) + "," + lacking_icon.substr(1), {}, 1 },
        { "text after the array", "[" + record_json(5) + "] x", {}, 1 },
        { "white space around", " \n[" + record_json(5) + "]\n ", { 5 }, 6 },
        { "image may be missing", lacking_image, { 3 }, 4 },
        { "unknown keys ignored", R"([{"extra":{"deep":[1,{"x":2}]},)" + record_json(7).substr(1) + "]", { 7 }, 8 },
        { "positional form", R"([[4,"a","s","b","i","",2,99,true]])", { 4 }, 5 },
        { "positional form of 8 values", R"([[4,"a","s","b","i",2,99,true]])", {}, 1 },
        { "a repeated key", R"([{"id":1,)" + record_json(2).substr(1) + "]", {}, 1 },
        { "urgency above 255", "[" + edited(record_json(1), "\"urgency\":1", "\"urgency\":300") + "]", {}, 1 },
        { "negative id", "[" + edited(record_json(1), "\"id\":1", "\"id\":-1") + "]", {}, 1 },
        { "a number as text", "[" + edited(record_json(1), "\"body\":\"b\"", "\"body\":5") + "]", {}, 1 },
        { "not UTF-8", "[" + edited(record_json(1), "mail", "m\xff") + "]", {}, 1 },
        { "not an array", record_json(1), {}, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home for each case keeps files set aside by earlier cases out of the count
        // below.
        test::TempHome home;
        auto store = load_from(home, c.file);
        EXPECT_EQ(ids_of({ store->items.begin(), store->items.end() }), c.ids);
        EXPECT_EQ(store->next_id, c.next_id);
        EXPECT_EQ(store->status.backend, "D-Bus");
        EXPECT_FALSE(store->status.listening);
        // Expected ids tell a good file from a refused one. A valid but empty array would land in
        // the second branch, so it cannot be added to this table as it stands.
        if (c.file && !c.ids.empty()) {
            EXPECT_EQ(test::read_text(home.data() / "notifications.json"), *c.file) << "a good file is left untouched";
        } else if (c.file) {
            // A file that does not parse is kept aside for the user, never overwritten by the next save.
            EXPECT_FALSE(std::filesystem::exists(home.data() / "notifications.json"));
            std::vector<std::filesystem::path> aside;
            for (const auto& entry : std::filesystem::directory_iterator(home.data()))
                if (entry.path().filename().string().starts_with("notifications.broken."))
                    aside.push_back(entry.path());
            // A hard stop, because the next lines index the first entry.
            ASSERT_EQ(aside.size(), 1u);
            EXPECT_EQ(aside[0].extension(), ".json");
            EXPECT_EQ(test::read_text(aside[0]), *c.file);
            EXPECT_NE(test::read_text(home.data() / "daemon.log").find("уведомления:"), std::string::npos);
        }
    }
}

TEST(NotificationStoreLoad, KeepsEveryRecordOfALargeFile)
{
    test::TempHome home;
    // Loading does not apply the cap of 120 records that holds when notifications arrive.
    auto store = load_from(home, records_json(1, 150));
    EXPECT_EQ(store->items.size(), 150u);
    EXPECT_EQ(store->next_id, 151u);
}

TEST(NotificationStoreLoad, ReadErrorsNameTheRecord)
{
    auto wrong_length = read_notifications_json(R"([[1,"a"]])");
    // The error text may be read only when the result failed, hence the ASSERT before it. Here the
    // inner array has 2 values where the positional form needs 9.
    ASSERT_FALSE(wrong_length.ok());
    EXPECT_EQ(wrong_length.error(), "invalid length 2, expected struct Notification with 9 elements");
    auto wrong_kind = read_notifications_json("[5]");
    ASSERT_FALSE(wrong_kind.ok());
    EXPECT_EQ(wrong_kind.error(), "invalid type: integer `5`, expected struct Notification");
}

// Every field holds a value no other field holds, so a key read into the wrong member shows.
TEST(NotificationStoreLoad, EachKeyFillsItsOwnField)
{
    const Notification written {
        .id = 7, .app = "app", .summary = "summary", .body = "body", .icon = "icon", .image = "image",
        .urgency = 2, .ts = 99, .has_actions = true };
    JsonWriter writer;
    write_json(writer, written);
    // The same record in the positional form, where only the order links a value to its field.
    // Both texts go through the same checks.
    const std::string positional = R"([7,"app","summary","body","icon","image",2,99,true])";
    for (const auto& text : { writer.text(), positional }) {
        SCOPED_TRACE(text);
        // The reader takes a list, so the single record is wrapped in brackets.
        auto read = read_notifications_json("[" + text + "]");
        ASSERT_TRUE(read.ok()) << read.error();
        ASSERT_EQ(read->size(), 1u);
        const Notification& n = read->front();
        EXPECT_EQ(n.id, 7u);
        EXPECT_EQ(n.app, "app");
        EXPECT_EQ(n.summary, "summary");
        EXPECT_EQ(n.body, "body");
        EXPECT_EQ(n.icon, "icon");
        EXPECT_EQ(n.image, "image");
        EXPECT_EQ(n.urgency, 2);
        EXPECT_EQ(n.ts, 99u);
        EXPECT_TRUE(n.has_actions);
    }
}

TEST(NotificationStoreView, CountsUnreadAndListsNewestThirtyFirst)
{
    test::TempHome home;
    std::string text = records_json(1, 20, 0);
    // Joins two arrays into one: the closing bracket of the first goes here, the opening one of
    // the second below. The result holds ids 1 to 20 with urgency 0 and 21 to 35 with urgency 2.
    text.pop_back();
    text += "," + records_json(21, 15, 2).substr(1);
    // Recording is off here, yet existing records are still loaded and shown.
    auto store = load_from(home, text, false);

    auto view = notifications_view(*store);
    EXPECT_FALSE(view.enabled);
    EXPECT_EQ(view.count, 35u);
    // The 20 records with urgency 0 count as unread; the 15 with urgency 2 do not.
    EXPECT_EQ(view.unread, 20u);
    EXPECT_EQ(view.backend, "D-Bus");
    ASSERT_EQ(view.recent.size(), 30u);
    EXPECT_EQ(view.recent.front().id, 35u);
    // Thirty records from 35 downwards end at 6.
    EXPECT_EQ(view.recent.back().id, 6u);
    // The snapshot has no limit of thirty.
    EXPECT_EQ(notification_snapshot(*store).size(), 35u);
    EXPECT_EQ(notification_snapshot(*store).front().id, 35u);
}

TEST(NotificationStoreChanges, TestNotificationAndClearRewriteTheFile)
{
    test::TempHome home;
    auto store = load_from(home, records_json(1, 2));
    send_test_notification(*store);
    send_test_notification(*store);  // a repeat within two seconds is dropped

    auto view = notifications_view(*store);
    ASSERT_EQ(view.count, 3u);
    // The two loaded records have urgency 1 and are not counted; only the test notification is.
    EXPECT_EQ(view.unread, 1u);
    EXPECT_EQ(view.recent.front().id, 3u);
    EXPECT_EQ(view.recent.front().app, "Torvaline");
    EXPECT_EQ(view.recent.front().summary, "Проверка связи");
    auto saved = read_notifications_json(test::read_text(home.data() / "notifications.json"));
    ASSERT_TRUE(saved.ok());
    // The file keeps the oldest first, the reverse of the view.
    EXPECT_EQ(ids_of(*saved), (std::vector<uint64_t> { 1, 2, 3 }));

    notifications_clear(*store);
    EXPECT_EQ(test::read_text(home.data() / "notifications.json"), "[]");
    // The temporary file must not remain after a save.
    EXPECT_FALSE(std::filesystem::exists(home.data() / "notifications.json.tmp"));
    // Ids 1 and 2 were loaded, 3 was stored and 4 went to the repeat, so 5 is next.
    EXPECT_EQ(store->next_id, 5u) << "the dropped repeat took an id; clearing keeps the counter";
}

TEST(NotificationStoreChanges, RepeatWindowAndExplicitIds)
{
    test::TempHome home;
    auto store = load_from(home, std::nullopt);
    // An id of 0 asks the store to assign the next one; any other id is kept as given.
    auto add = [&](uint64_t id, uint64_t ts, std::string summary) {
        notification_add(*store, Notification { .id = id, .app = "mail", .summary = std::move(summary), .ts = ts });
    };
    add(0, 10'000, "same");  // 1
    add(0, 11'999, "same");  // 1999 ms after the newest: a repeat, dropped (it still takes id 2)
    add(0, 12'000, "same");  // 2000 ms after the newest kept: kept as 3
    add(0, 11'000, "same");  // older than the newest counts as no gap at all: dropped (4)
    add(10, 20'000, "explicit");
    add(0, 30'000, "after");  // the counter moved past the explicit id: 11
    add(4, 40'000, "lower explicit");  // a lower explicit id leaves the counter alone
    add(0, 50'000, "next");  // 12
    // The order is that of arrival, not of the ids: 4 came after 11 and so stands before it.
    EXPECT_EQ(ids_of(notification_snapshot(*store)), (std::vector<uint64_t> { 12, 4, 11, 10, 3, 1 }));  // newest first
}

TEST(NotificationStoreChanges, DisabledStoreKeepsNothing)
{
    test::TempHome home;
    auto store = load_from(home, std::nullopt, false);
    send_test_notification(*store);
    EXPECT_EQ(notifications_view(*store).count, 0u);
    // A disabled store returns before an id is taken, unlike a dropped repeat.
    EXPECT_EQ(store->next_id, 1u);
    EXPECT_FALSE(std::filesystem::exists(home.data() / "notifications.json"));
}

// Receivers set the listening mark only when they start and keep running while recording is off, so
// switching recording back on must bring the mark back for a receiver that still runs, and only then.
TEST(NotificationStoreChanges, RecordingSwitchFollowsTheRunningReceiver)
{
    struct Case {
        const char* name;
        bool own_server;
        bool watcher;
        bool listening_after_on;
    };
    const Case cases[] = {
        { "own server holds the name", true, false, true },
        { "bus watcher runs", false, true, true },
        { "no receiver runs", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto store = load_from(home, std::nullopt);
        // The flags are set by hand in place of a real receiver; they are what the switch has to
        // look at when recording comes back.
        store->own_server_active.store(c.own_server);
        store->watcher_running.store(c.watcher);
        // The mark as a receiver would have left it at its start.
        store->status.listening = c.own_server || c.watcher;

        set_notifications_recording(*store, false);
        EXPECT_FALSE(notifications_view(*store).listening);
        send_test_notification(*store);
        EXPECT_EQ(notifications_view(*store).count, 0u) << "nothing is stored while off";

        set_notifications_recording(*store, true);
        EXPECT_EQ(notifications_view(*store).listening, c.listening_after_on);
        // The same notification as a moment ago, but nothing was stored then, so this one is no
        // repeat.
        send_test_notification(*store);
        EXPECT_EQ(notifications_view(*store).count, 1u) << "recording resumes";
    }
}

}  // namespace
}  // namespace trv
