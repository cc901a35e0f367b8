/*
 * Drives an event log through real files in a temporary home and checks three outputs: the entries
 * in memory, the stderr echo and the file on disk. Stderr is captured before the first entry is
 * logged, since logging writes there as well. Memory hands messages back raw, while the echo and
 * the file carry an escaped form. The file keeps lines that memory has dropped, up to its own size
 * bound.
 */
#include "test_support.hpp"

#include "trv/event_log.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace trv;

TEST(EventLog, KeepsNewest600AndAppendsPrivateFile)
{
    trv::test::TempHome home;
    // The log makes no folder itself, so without this call there would be no file to read.
    std::filesystem::create_directories(home.data());
    EventLog log(home.data() / "daemon.log");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 601; ++i)
        log_info(log, "entry " + std::to_string(i));
    log.log("warn", "two\nlines\r\t\x01\x7f");
    std::string echoed = testing::internal::GetCapturedStderr();

    // 602 entries went in and 600 stay, so entries 0 and 1 are gone and entry 2 is the oldest.
    auto all = log_tail(log, 1000);
    ASSERT_EQ(all.size(), 600u);
    EXPECT_EQ(all.front().message, "entry 2");
    EXPECT_EQ(all.back().message, "two\nlines\r\t\x01\x7f");
    EXPECT_EQ(log_tail(log, 0).size(), 0u);
    // Client text in a message cannot start a line of its own in the echo or the file.
    EXPECT_NE(echoed.find("[warn] two\\nlines\\r\\t\\u0001\\u007f\n"), std::string::npos);

    std::string file = trv::test::read_text(home.data() / "daemon.log");
    // Entry 0 has left memory, but its line stays in the file.
    EXPECT_NE(file.find(" info entry 0\n"), std::string::npos);
    EXPECT_NE(file.find(" warn two\\nlines\\r\\t\\u0001\\u007f\n"), std::string::npos);
    // Zeroed first, so a failed stat leaves mode 0 and the check below fails.
    struct stat info {};
    ::stat((home.data() / "daemon.log").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(EventLog, SinceAndMissingFolder)
{
    trv::test::TempHome home;
    EventLog log(home.data() / "daemon.log");
    testing::internal::CaptureStderr();
    log_info(log, "first");
    log_info(log, "second");
    testing::internal::GetCapturedStderr();
    // The data folder does not exist: entries stay in memory and no folder is made.
    EXPECT_FALSE(std::filesystem::exists(home.data()));
    auto entries = log_tail(log, 10);
    // The bound is exclusive: an entry stamped exactly at the given time is not returned.
    EXPECT_EQ(log_since(log, entries.back().ts).size(), 0u);
    EXPECT_EQ(log_since(log, 0).size(), 2u);
}

TEST(EventLog, JsonForm)
{
    JsonWriter empty;
    write_log_entries_json(empty, {});
    EXPECT_EQ(empty.text(), "[]");
    JsonWriter one;
    write_log_entries_json(one, { LogEntry { .ts = 5, .level = "info", .message = "a\"b\nв" } });
    EXPECT_EQ(one.text(), "[{\"ts\":5,\"level\":\"info\",\"message\":\"a\\\"b\\nв\"}]");
}

TEST(EventLog, FileIsRotatedAtItsBoundKeepingOneOldFile)
{
    trv::test::TempHome home;
    std::filesystem::create_directories(home.data());
    auto file = home.data() / "daemon.log";
    EventLog log(file, 1000);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 100; ++i)
        log_info(log, "entry " + std::to_string(i));
    testing::internal::GetCapturedStderr();

    auto current = trv::test::read_text(file);
    auto old = trv::test::read_text(home.data() / "daemon.log.1");
    EXPECT_LE(current.size(), 1000u);
    EXPECT_LE(old.size(), 1000u);
    EXPECT_GT(old.size(), 900u) << "a file is rotated only when the next line would pass the bound";
    EXPECT_TRUE(current.ends_with(" info entry 99\n"));
    EXPECT_TRUE(old.ends_with("\n"));
    EXPECT_EQ(trv::test::file_mode(file), 0600u);
    // Rotation must not number past .1.
    EXPECT_FALSE(std::filesystem::exists(home.data() / "daemon.log.2"));
    EXPECT_EQ(log_tail(log, 600).size(), 100u) << "the ring is not touched";

    // The 8 MiB default is what the daemon uses.
    EXPECT_EQ(k_event_log_file_limit, 8u * 1024 * 1024);
}
