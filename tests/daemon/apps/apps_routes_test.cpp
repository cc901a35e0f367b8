/*
 * Runs the application endpoints end to end without a socket: requests go straight to the router,
 * which answers from a private application tree, a shared state and a usage file on disk. Each
 * fixture test starts with three entries, changes files or launches something, then checks the
 * reply together with its side effects: the marker a launched script writes, the stored counts,
 * the log. Entries a test adds must be on disk before its first request, because a list once built
 * is kept for a while. The last test drives that list cache alone, with a hand-moved clock.
 */
#include "app_tree.hpp"

#include "pairing/lib/auth.hpp"
#include "server/router.hpp"
#include "state.hpp"
#include "trv/paths.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

using namespace trv;
using namespace std::chrono_literals;

namespace {

constexpr const char* k_token = "0123456789abcdef0123456789abcdef0123456789abcdef";

struct AppsRoutes : testing::Test {
    // Declared first so that the data folders are redirected before SetUp builds the state, and
    // put back only after the state has been destroyed.
    trv::test::AppTree tree;
    std::shared_ptr<SharedState> state;
    std::filesystem::path marker;

    void SetUp() override
    {
        DaemonConfig config = default_config();
        // The same token goes into the Authorization header in call(); if the two differed,
        // requests would not be authorised.
        config.api_token = k_token;
        config.api_password_hash = hash_password("pass");
        state = build_state(std::move(config), std::make_shared<EventLog>());
        marker = tree.home.root() / "launched";
        // The launched program records its arguments, one per line.
        tree.home.add_tool("demo-program", "for a in \"$@\"; do echo \"$a\"; done >> '" + marker.string() + "'");
        // The trailing %u stands for a URL and none is passed at launch, so it must vanish: the
        // script sees two arguments, "--first" and "two words".
        tree.add_app(tree.user(), "demo", "Demo", "demo-program --first \"two words\" %u");
        // The file holds a backslash and an s, which a desktop entry reads as a space, so the
        // comment becomes "Line one".
        tree.add_app(tree.system1(), "other", "Another", "other-program", "Terminal=true\nComment=Line\\sone\n");
        // There is no TryExec, so the entry is still listed, and the missing program shows up only
        // when a launch is tried.
        tree.add_app(tree.system1(), "broken", "Broken", "trv-no-such-program-anywhere");
    }

    HttpReply call(std::string method, std::string target, std::string body = {})
    {
        auto request = make_test_request(std::move(method), std::move(target), std::move(body), std::string("127.0.0.1"),
            { { "Authorization", std::string("Bearer ") + k_token } });
        return dispatch_request(*state, request);
    }

    std::filesystem::path usage_path() const { return data_dir() / "apps.usage.json"; }
    UsageMap usage() const { return read_usage_json(trv::test::read_text(usage_path())); }

    // Polls up to 200 times at 20 ms, about 4 seconds, because the launched program runs on its
    // own after the reply.
    bool wait_for_marker() const
    {
        for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i)
            std::this_thread::sleep_for(20ms);
        // The shell creates the marker when it opens the redirection, before the loop has written
        // a line, so the file may exist while still empty. This pause gives the script time to
        // finish.
        std::this_thread::sleep_for(50ms);
        return std::filesystem::exists(marker);
    }
};

}  // namespace

// The expected order follows the names Another, Broken, Demo; sorted by id it would begin with
// broken. The body is compared as text, so key order and compact form count too. The source is the
// last folder of the data path, "data" or "share".
TEST_F(AppsRoutes, ListIsNameOrderWithoutUsage)
{
    auto reply = call("GET", "/api/v1/apps");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.body,
        R"([{"id":"other","name":"Another","comment":"Line one","kind":"terminal","source":"share","has_icon":false},)"
        R"({"id":"broken","name":"Broken","comment":"","kind":"gui","source":"share","has_icon":false},)"
        R"({"id":"demo","name":"Demo","comment":"","kind":"gui","source":"data","has_icon":false}])");
}

TEST_F(AppsRoutes, LaunchRunsTheCommandCountsAndRanksFirst)
{
    // The blanks around the id are trimmed before the lookup, so this still finds demo.
    auto reply = call("POST", "/api/v1/apps/launch", R"({"id":" demo "})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"message":"запущено: Demo","ok":true})");
    ASSERT_TRUE(wait_for_marker());
    EXPECT_EQ(trv::test::read_text(marker), "--first\ntwo words\n");

    auto counted = usage();
    // Must stop the test on a wrong size, since indexing the map below with an absent id would
    // quietly add a zero entry.
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted["demo"].count, 1u);
    EXPECT_NEAR(static_cast<double>(counted["demo"].last_ms), static_cast<double>(now_ms()), 10'000.0);
    EXPECT_EQ(trv::test::file_mode(usage_path()), 0600u);
    EXPECT_EQ(trv::test::file_mode(data_dir()), 0700u);

    // By name Demo comes last of the three, so first place here can only come from the launch just
    // counted.
    auto list = nlohmann::json::parse(call("GET", "/api/v1/apps").body);
    EXPECT_EQ(list[0]["id"], "demo");
    auto entries = log_tail(*state->log, 5);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().message, "Приложение: запущено: Demo");
    EXPECT_EQ(entries.back().level, "info");
}

// Two refusals are told apart: an id that is blank, too long or not a string is no application at
// all, while a well-formed id missing from the list asks for a refresh. The broken entry passes
// both checks and fails only when its program is started.
TEST_F(AppsRoutes, LaunchFailuresLeaveTheStatisticsAlone)
{
    struct Case {
        const char* name;
        const char* body;
        std::string error;
    };
    const Case cases[] = {
        { "id of 201 bytes", nullptr, "Нет такого приложения" },
        { "blank id", R"({"id":"   "})", "Нет такого приложения" },
        { "id not a string", R"({"id":5})", "Нет такого приложения" },
        { "not an object", R"(["demo"])", "Нет такого приложения" },
        { "unknown id", R"({"id":"nothing"})", "Приложение не найдено; обновите список" },
        { "program missing", R"({"id":"broken"})", "trv-no-such-program-anywhere: No such file or directory (os error 2)" },
        { "not JSON", "{", "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null body marks the case whose id is built here: 201 letters, too long to be accepted.
        std::string body = c.body ? c.body : R"({"id":")" + std::string(201, 'd') + "\"}";
        auto reply = call("POST", "/api/v1/apps/launch", body);
        EXPECT_EQ(reply.status, 400u);
        auto error = nlohmann::json::parse(reply.body)["error"].get<std::string>();
        // An empty expected error means only the prefix is fixed, as the rest is the JSON parser's
        // own wording.
        if (c.error.empty())
            EXPECT_TRUE(error.starts_with("JSON: ")) << error;
        else
            EXPECT_EQ(error, c.error);
    }
    // Even the launch that reached the start step wrote nothing, so a count is stored only once
    // the program has started.
    EXPECT_FALSE(std::filesystem::exists(usage_path()));
}

// Each launch reads, raises and rewrites the same usage file. If two of them overlapped there, one
// would overwrite the other's count and the total would fall below 20.
TEST_F(AppsRoutes, ConcurrentLaunchesLoseNoCount)
{
    tree.home.add_tool("demo-program", "exit 0");
    std::vector<std::thread> threads;
    for (int i = 0; i < 20; ++i)
        threads.emplace_back([] { EXPECT_TRUE(launch_app("demo").ok()); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(usage()["demo"].count, 20u);
}

// An unreadable usage file counts as no usage: Another leads by name, and the next launch starts
// again from 1 instead of failing.
TEST_F(AppsRoutes, BrokenStatisticsGiveNameOrderAndAreReplaced)
{
    trv::test::write_text(usage_path(), "{not json");
    EXPECT_EQ(nlohmann::json::parse(call("GET", "/api/v1/apps").body)[0]["id"], "other");
    ASSERT_TRUE(launch_app("demo").ok());
    EXPECT_EQ(usage()["demo"].count, 1u);
}

TEST_F(AppsRoutes, IconRoute)
{
    using trv::test::k_png_bytes;
    tree.add_file(tree.user(), "icons/hicolor/64x64/apps/trvt-demo-icon.png", k_png_bytes);
    auto jpeg = tree.add_file(tree.home.root(), "pics/photo.JPG", "\xff\xd8jpeg");
    auto big = tree.home.root() / "pics" / "big.png";
    // Grows an empty file to 8,388,609 bytes, one over the 8 MiB limit, without writing the
    // content.
    std::filesystem::resize_file(tree.add_file(tree.home.root(), "pics/big.png", ""), 8 * 1024 * 1024 + 1);
    auto fifo = tree.home.root() / "pics" / "fifo.png";
    // Opening a FIFO for reading normally blocks until a writer appears, so the route has to
    // refuse it without waiting.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    tree.add_app(tree.system2(), "named", "Named", "x", "Icon=trvt-demo-icon\n");
    tree.add_app(tree.system2(), "jpeg", "Jpeg", "x", "Icon=" + jpeg.string() + "\n");
    tree.add_app(tree.system2(), "gone", "Gone", "x", "Icon=/opt/trvt-none/icon.png\n");
    tree.add_app(tree.system2(), "big", "Big", "x", "Icon=" + big.string() + "\n");
    tree.add_app(tree.system2(), "fifo", "Fifo", "x", "Icon=" + fifo.string() + "\n");

    struct Case {
        const char* id;
        unsigned status;
        std::string type_or_error;
    };
    // The demo entry has no Icon key, so it fails before any file is touched. The gone, big and
    // fifo entries have absolute .png paths, which are accepted unchecked when the list is built,
    // so their errors appear only when the file is read.
    const Case cases[] = {
        { "named", 200, "image/png" },
        { "jpeg", 200, "image/jpeg" },
        { "demo", 404, "У приложения нет значка" },
        { "nothing", 404, "Приложение не найдено; обновите список" },
        { "gone", 404, "значок: No such file or directory (os error 2)" },
        { "big", 404, "значок: файл больше 8 МиБ" },
        { "fifo", 404, "значок: не обычный файл" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto reply = call("GET", std::string("/api/v1/apps/") + c.id + "/icon");
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200) {
            EXPECT_EQ(reply.header("Content-Type"), c.type_or_error);
            EXPECT_EQ(reply.header("Cache-Control"), "no-store");
            EXPECT_FALSE(reply.body.empty());
        } else {
            EXPECT_EQ(nlohmann::json::parse(reply.body)["error"], c.type_or_error);
        }
    }
    EXPECT_EQ(call("GET", "/api/v1/apps/named/icon").body, k_png_bytes);
}

TEST(AppCacheClock, KeepsTheListForTwentyWholeSeconds)
{
    auto now = std::chrono::steady_clock::time_point(1000s);
    int builds = 0;
    // The nth build returns a list of n empty entries, so the size tells which build is being
    // served. The clock is captured by reference and moves when the test changes now.
    AppCache cache([&] { return AppList(static_cast<size_t>(++builds)); }, [&] { return now; });
    EXPECT_EQ(cache.get()->apps.size(), 1u);
    now += 19'900ms;
    EXPECT_EQ(cache.get()->apps.size(), 1u);
    now -= 30s;  // a clock that reads earlier than the store keeps the list
    EXPECT_EQ(cache.get()->apps.size(), 1u);
    now += 30s + 100ms;  // 20 s after the store
    // The clock now reads 1020 s against a store at 1000 s; an age of exactly 20 s already counts
    // as expired.
    EXPECT_EQ(cache.get()->apps.size(), 2u);
    EXPECT_EQ(cache.get()->apps.size(), 2u);
    cache.invalidate();
    // The clock has not moved since the second build, so only invalidate() can have caused the
    // third.
    EXPECT_EQ(cache.get()->apps.size(), 3u);
    EXPECT_EQ(builds, 3);
}
