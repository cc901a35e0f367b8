/*
 * Checks small helpers one by one: folders and URLs, private file writes, bounded reads, ids and
 * encodings, templates, lists and text handling. The tests that touch files work under a TempHome,
 * and side files carry the process id in their names, so expected names are built from getpid.
 * Many text checks are tables of input and expected output, with a trace that names the failing
 * row. The signal test needs a second thread and must catch it asleep in a read before it sends
 * the signal.
 */
#include "test_support.hpp"

#include "trv/files.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/templates.hpp"
#include "trv/text.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <atomic>
#include <csignal>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace trv;
using trv::test::TempHome;

TEST(Paths, FollowXdgVariablesAndHome)
{
    TempHome home;
    EXPECT_EQ(config_dir(), home.root() / "config" / "torvaline");
    EXPECT_EQ(data_dir(), home.root() / "data" / "torvaline");
    ::setenv("XDG_CONFIG_HOME", "relative/conf", 1);
    // config_dir ignores a relative XDG_CONFIG_HOME and falls back to .config under the home
    // folder, while config_home returns the value as it stands. Code that mixes the two can end up
    // in different folders.
    EXPECT_EQ(config_dir(), home.root() / ".config" / "torvaline");
    EXPECT_EQ(config_home(), std::filesystem::path("relative/conf"));
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(data_dir(), home.root() / ".local/share" / "torvaline");
}

TEST(Paths, ApiUrlsEndWithLoopback)
{
    auto urls = api_urls(47830);
    ASSERT_FALSE(urls.empty());
    // The entries before it depend on the machine's network, so only the last one can be compared.
    EXPECT_EQ(urls.back(), "http://127.0.0.1:47830");
}

TEST(WritePrivate, ReplacesFileWithPrivateModes)
{
    TempHome home;
    auto folder = home.root() / "conf";
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0755);
    auto target = folder / "daemon.toml";
    // The folder was opened to 0755 just above, so the 0700 seen below proves that the write
    // tightens an existing folder. The second write has to replace a file that is already there.
    ASSERT_TRUE(write_private(target, "one").ok());
    ASSERT_TRUE(write_private(target, "two").ok());
    EXPECT_EQ(trv::test::read_text(target), "two");
    EXPECT_EQ(trv::test::file_mode(target), 0600u);
    EXPECT_EQ(trv::test::file_mode(folder), 0700u);
    // The last extension gives way to .tmp. and the process id, so process 1234 would use
    // daemon.tmp.1234. A name without an extension just gains the suffix.
    EXPECT_EQ(private_temp_path(target).filename().string(), "daemon.tmp." + std::to_string(getpid()));
    EXPECT_EQ(private_temp_path(folder / "viiper").filename().string(), "viiper.tmp." + std::to_string(getpid()));
}

TEST(WritePrivate, FailureKeepsPreviousContents)
{
    TempHome home;
    auto target = home.root() / "conf" / "daemon.toml";
    ASSERT_TRUE(write_private(target, "kept").ok());
    // A folder in the side file's place makes the open fail.
    std::filesystem::create_directories(private_temp_path(target));
    // The failure comes at the side file, before the target is replaced, so the old contents must
    // survive.
    auto result = write_private(target, "lost");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("(os error "), std::string::npos);
    EXPECT_EQ(trv::test::read_text(target), "kept");
}

TEST(ReadRegularFile, StopsAtTheLimitAndRefusesOtherFiles)
{
    trv::test::TempHome home;
    auto file = home.root() / "f.bin";
    trv::test::write_text(file, "0123456789");
    EXPECT_EQ(*read_regular_file(file, 100), "0123456789");
    // A longer file is cut at the limit without an error. A caller that must refuse large files
    // has to ask for one byte more than it accepts and then look at the size.
    EXPECT_EQ(*read_regular_file(file, 4), "0123");
    auto fifo = home.root() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each of these could trap a plain read: opening a fifo blocks while it has no writer, and
    // /dev/zero never ends. The refusal must come without waiting for data.
    for (const auto& path : { fifo, home.root(), std::filesystem::path("/dev/zero") }) {
        SCOPED_TRACE(path.string());
        auto read = read_regular_file(path, 100);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), "не обычный файл");
    }
    EXPECT_EQ(read_regular_file(home.root() / "none", 1).error(), "No such file or directory (os error 2)");
}

namespace {

// Set inside a signal handler while the test thread polls it, so it has to be an atomic.
std::atomic<bool> g_interrupted { false };
void note_interrupt(int) { g_interrupted = true; }

// The scheduler state letter of one thread of this process ('S' while it sleeps in a read).
char thread_state(pid_t tid)
{
    std::string stat = trv::test::read_text("/proc/self/task/" + std::to_string(tid) + "/stat");
    // The name in parentheses may itself contain blanks and parentheses, so only the last one
    // marks its end; the state letter comes after one blank.
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace

TEST(ReadSome, ASignalDuringTheReadIsNotAnError)
{
    // A handler installed without SA_RESTART makes the blocked read return EINTR.
    struct sigaction action {}, previous {};
    action.sa_handler = note_interrupt;
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd reader(ends[0]), writer(ends[1]);

    // 0 means that the thread has not stored its id yet. It must be the kernel's thread id,
    // because thread_state builds a /proc path from it.
    std::atomic<pid_t> reader_tid { 0 };
    // Starts as an error, so the test fails if the thread never stores a result.
    Result<size_t> got = make_error("not run");
    char buffer[16] = {};
    std::thread thread([&] {
        reader_tid = ::gettid();
        got = read_some(reader.get(), buffer, sizeof buffer);
    });
    // A signal sent before the thread sleeps in the read would be handled too early, and the test
    // would prove nothing.
    while (reader_tid == 0 || thread_state(reader_tid) != 'S')
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::pthread_kill(thread.native_handle(), SIGUSR1);
    // The bytes are written only after the handler has run, so the read has to get past the
    // interruption before it finds data.
    while (!g_interrupted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(::write(writer.get(), "abc", 3), 3);
    thread.join();
    ::sigaction(SIGUSR1, &previous, nullptr);

    // got and buffer are written by the other thread, so they may be read only after the join
    // above.
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(std::string_view(buffer, *got), "abc");
    writer.reset();
    EXPECT_EQ(*read_some(reader.get(), buffer, sizeof buffer), 0u) << "end of file";
    EXPECT_EQ(read_some(-1, buffer, sizeof buffer).error(), "Bad file descriptor (os error 9)");
}

TEST(WritePrivate, PlantedLinkIsReplacedNotFollowed)
{
    TempHome home;
    auto target = home.root() / "conf" / "daemon.toml";
    auto victim = home.root() / "victim";
    trv::test::write_text(victim, "victim");
    ASSERT_TRUE(write_private(target, "old").ok());
    // The link stands exactly where the side file will be created. An open that followed it would
    // put the new contents into victim and leave the target as a link after the swap.
    std::filesystem::create_symlink(victim, private_temp_path(target));

    ASSERT_TRUE(write_private(target, "token = secret").ok());
    EXPECT_EQ(trv::test::read_text(victim), "victim");
    EXPECT_EQ(trv::test::read_text(target), "token = secret");
    EXPECT_FALSE(std::filesystem::is_symlink(target));
    EXPECT_EQ(trv::test::file_mode(target), 0600u);
}

TEST(WritePrivate, StaleSideFilesOfOtherProcessesAreRemoved)
{
    TempHome home;
    auto folder = home.root() / "conf";
    auto target = folder / "daemon.toml";
    ASSERT_TRUE(write_private(target, "kept").ok());
    std::vector<std::string> stale { "daemon.tmp.1", "daemon.tmp.4242" };
    // A name counts as stale only if it has the target's stem, then .tmp. and then nothing but
    // digits. No digits, a trailing x, another stem and this process's own side file must each be
    // left alone.
    std::vector<std::string> kept { "daemon.toml", "daemon.tmp.", "daemon.tmp.12x", "daemon.lock", "notifications.tmp.7",
        private_temp_path(target).filename().string() };
    for (const auto& name : stale)
        trv::test::write_text(folder / name, "api_token = \"old\"");
    for (const auto& name : kept)
        trv::test::write_text(folder / name, "x");
    std::filesystem::create_symlink(home.root() / "elsewhere", folder / "daemon.tmp.77");
    stale.push_back("daemon.tmp.77");

    remove_stale_temp_files(target);
    // symlink_status looks at the name itself. daemon.tmp.77 points at nothing, so a plain exists
    // would say false even if the link were still there.
    for (const auto& name : stale)
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(folder / name))) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST(Ids, RandomHexAndBase64)
{
    // The argument counts bytes and each gives two digits, so 8 bytes make 16.
    auto id = random_hex(8);
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(random_hex(24), random_hex(24));
    EXPECT_EQ(hex_encode(std::string("\x0a\xff", 2)), "0aff");

    EXPECT_EQ(base64_encode("hello"), "aGVsbG8=");
    EXPECT_EQ(base64_encode("hi!"), "aGkh");
    // Decoding is lenient: characters outside the alphabet are skipped, - and _ among them, and =
    // ends the input, so a-G_k reads as aGk. Padding may be missing. A single character carries
    // only 6 bits, less than a byte, so it yields nothing.
    EXPECT_EQ(base64_decode("aGVs\n bG8="), "hello");
    EXPECT_EQ(base64_decode("aGVsbG8"), "hello");
    EXPECT_EQ(base64_decode("aGk=ignored"), "hi");
    EXPECT_EQ(base64_decode("a-G_k"), "hi");
    EXPECT_EQ(base64_decode("a"), "");
}

TEST(Templates, RenderCases)
{
    TemplateVars vars { { "user", "bob" } };
    std::string long_name(65, 'x');
    std::string name64(64, 'y');
    // Both names are in the map, yet only the 64-byte one is replaced: a longer name is left as
    // text even when a value exists for it.
    TemplateVars with_long { { long_name, "L" }, { name64, "Y" } };
    // In {{user}} the outer braces are plain text and the inner {user} is replaced, which gives
    // {bob}. Text that cannot be replaced stays as written, braces included.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
        const TemplateVars* vars;
    } cases[] = {
        { "replaced", "hi {user}", "hi bob", &vars },
        { "unknown kept", "{nobody}", "{nobody}", &vars },
        { "empty braces", "{}", "{}", &vars },
        { "blank in name", "{ user}", "{ user}", &vars },
        { "double braces", "{{user}}", "{bob}", &vars },
        { "no closing brace", "{user", "{user", &vars },
        { "65-byte name", "{" + long_name + "}", "{" + long_name + "}", &with_long },
        { "64-byte name", "{" + name64 + "}", "Y", &with_long },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render_template(c.text, *c.vars), c.expected);
    }
    EXPECT_EQ(render_template("{user}", {}), "{user}");

    // Rendering goes down into objects and arrays but changes string values only: the key {user}
    // keeps its name and 5 stays a number.
    nlohmann::json value = { { "{user}", "x {user}" }, { "n", 5 }, { "list", { "{user}", true } } };
    auto rendered = render_template_value(value, vars);
    EXPECT_EQ(rendered["{user}"], "x bob");
    EXPECT_EQ(rendered["n"], 5);
    EXPECT_EQ(rendered["list"][0], "bob");
}

TEST(AddonLists, SetAndStoreLinks)
{
    std::vector<std::string> list { "a", "b", "a" };
    // Adding a name that is present changes nothing, not even the double a; removing a name takes
    // out each copy.
    set_in_list(list, "b", true);
    EXPECT_EQ(list, (std::vector<std::string> { "a", "b", "a" }));
    set_in_list(list, "a", false);
    EXPECT_EQ(list, (std::vector<std::string> { "b" }));

    std::vector<std::string> repos { "https://x.test/store/" };
    // The new link is trimmed and loses its trailing slashes, so the second add finds it already
    // there. The entry stored earlier keeps its slash, yet the removal below matches it without
    // one.
    add_store_link(repos, "  https://y.test/s// ");
    add_store_link(repos, "https://y.test/s");
    EXPECT_EQ(repos, (std::vector<std::string> { "https://x.test/store/", "https://y.test/s" }));
    remove_store_link(repos, "https://x.test/store");
    EXPECT_EQ(repos, (std::vector<std::string> { "https://y.test/s" }));

    AddonValues values { { "clock", { { "size", 3 } } } };
    EXPECT_EQ(addon_setting_value(values, "clock", "size"), 3);
    // An unknown key and an unknown addon both give null, so a caller cannot tell them apart by
    // the result.
    EXPECT_TRUE(addon_setting_value(values, "clock", "color").is_null());
    EXPECT_TRUE(addon_setting_value(values, "weather", "size").is_null());
}

TEST(Text, TrimAndUtf8)
{
    // The blanks include the non-breaking space and the ideographic space, two and three bytes
    // long in UTF-8, so a trim that looks at single bytes would miss them.
    EXPECT_EQ(trim("\xC2\xA0 word\u3000\n"), "word");
    // The literal is split because b is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(is_valid_utf8("привет"));
    // An overlong form: two bytes for U+0000, which UTF-8 does not allow.
    EXPECT_FALSE(is_valid_utf8("\xC0\x80"));
    EXPECT_EQ(utf8_length("пароль"), 6u);
}

TEST(Text, EllipsizeCountsCharactersNotBytes)
{
    struct Case { const char* name; std::string text; size_t max; std::string shown; };
    // The ellipsis counts toward the limit: 41 letters at a limit of 40 keep 39 and the sign. At 0
    // there is no room even for the sign.
    const Case cases[] = {
        { "short", "abc", 40, "abc" },
        { "exactly the limit", std::string(40, 'a'), 40, std::string(40, 'a') },
        { "one over", std::string(41, 'a'), 40, std::string(39, 'a') + "…" },
        { "cyrillic counted per character", "приложение", 5, "прил…" },
        { "cyrillic at the limit", "пароль", 6, "пароль" },
        { "zero", "abc", 0, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ellipsize(c.text, c.max), c.shown);
    }
}

TEST(Text, SplitLinesDropsCarriageReturnsAtEveryLineEnd)
{
    using Lines = std::vector<std::string_view>;
    struct Case { const char* name; std::string_view text; Lines lines; };
    // A newline ends a line and does not begin another, so an empty text has no lines and a lone
    // newline makes one blank line. At most one carriage return is dropped, right at the end of a
    // line.
    const Case cases[] = {
        { "empty", "", {} },
        { "one line without a newline", "a", { "a" } },
        { "a final newline ends the last line", "a\nb\n", { "a", "b" } },
        { "blank lines kept", "a\n\nb", { "a", "", "b" } },
        { "only a newline", "\n", { "" } },
        { "CRLF", "a\r\nb\r\n", { "a", "b" } },
        { "carriage return on the last line without a newline", "a\r\nb\r", { "a", "b" } },
        { "only one carriage return dropped", "a\r\r\n", { "a\r" } },
        { "carriage return inside a line kept", "a\rb\n", { "a\rb" } },
        { "a lone carriage return is a blank line", "\r", { "" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_lines(c.text), c.lines);
    }
}

TEST(Text, LogTextIsOneBoundedLine)
{
    struct Case { const char* name; std::string text; std::string shown; };
    // Control characters become \x and two digits, and the bound counts characters after that
    // step, not bytes. 300 newlines give 49 whole escapes, 196 characters, then the three of \x0
    // and the ellipsis make 200, so the cut may fall inside an escape.
    const Case cases[] = {
        { "plain", "Deck «1»", "Deck «1»" },
        { "line breaks and escapes cannot start a line", "a\nb\r\x1b[2J\x7f", "a\\x0ab\\x0d\\x1b[2J\\x7f" },
        { "invalid UTF-8", "a\xff", "a\uFFFD" },
        { "exactly the bound", std::string(200, 'a'), std::string(200, 'a') },
        { "one over", std::string(201, 'a'), std::string(199, 'a') + "…" },
        { "a megabyte of letters", [] { std::string t; for (int i = 0; i < 512 * 1024; ++i) t += "я"; return t; }(),
            [] { std::string t; for (int i = 0; i < 199; ++i) t += "я"; return t + "…"; }() },
        { "escapes count in the bound", std::string(300, '\n'), [] { std::string t; for (int i = 0; i < 49; ++i) t += "\\x0a"; return t + "\\x0…"; }() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(log_text(c.text), c.shown);
        EXPECT_LE(utf8_length(log_text(c.text)), k_log_text_chars);
    }
}

TEST(Text, UnicodeLower)
{
    // The last Σ becomes σ and not the word-final ς: the letter's place in the word does not
    // matter.
    EXPECT_EQ(unicode_lower("Zeta ÄÖ Привет ΣΑΣ"), "zeta äö привет σασ");
    // An invalid byte is kept as it is, where utf8_lossy would replace it, and the letters after
    // it are still lowered.
    EXPECT_EQ(unicode_lower("bad\xff ABC"), "bad\xff abc");
}
