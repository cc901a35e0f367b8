/*
 * Runs the desktop entry functions on strings alone: splitting an Exec line into words, unescaping
 * values, parsing a whole entry, and deriving an id, a source label and an icon reference. Most
 * tests walk a table in which each row holds an input and its expected result. Entry parsing takes
 * its program lookup as an argument, so the result does not depend on what is installed. Parsing
 * leaves quotes and field codes in the Exec value, and splitting is the step that resolves them.
 */
#include "apps/lib/desktop_entry.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// Program lookup handed to the parser for TryExec. It matches the exact word, so "present --x" is
// found only if the parser passes the first word without its arguments.
bool finds_only_present(const std::string& program) { return program == "present"; }

}  // namespace

TEST(ExecSplit, Cases)
{
    struct Case {
        const char* name;
        const char* command_line;
        std::vector<std::string> words;
    };
    // A doubled percent becomes one percent and is not scanned again, so "a %%u" yields the
    // literal word "%u". A word left empty is dropped, as with "" or a lone %u, while "--x=%u"
    // stays as "--x=".
    const Case cases[] = {
        { "field code dropped", "firefox %u", { "firefox" } },
        { "every field code", "app %f %F %U %d %D %n %N %i %c %k %v %m", { "app" } },
        { "quoted program with spaces", R"("my app" --flag)", { "my app", "--flag" } },
        { "double percent", "echo 100%%", { "echo", "100%" } },
        { "empty quotes dropped", R"(app "" x)", { "app", "x" } },
        { "unknown code kept", "app %z %", { "app", "%z", "%" } },
        { "percent before percent code", "a %%u", { "a", "%u" } },
        { "code glued to a word", "a --x=%u", { "a", "--x=" } },
        { "backslash in quotes", R"(sh "a \"b\" \\c")", { "sh", R"(a "b" \c)" } },
        { "backslash outside quotes is plain", R"(a b\c)", { "a", R"(b\c)" } },
        { "quotes join a word", R"(a"b c"d)", { "ab cd" } },
        { "tabs and runs of spaces", "a\t  b   c", { "a", "b", "c" } },
        { "newline is no separator", "a b\nc", { "a", "b\nc" } },
        { "unclosed quote", R"(a "b c)", { "a", "b c" } },
        { "nothing", "  %u  ", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(split_exec_command(c.command_line), c.words);
    }
}

TEST(DesktopValue, Unescape)
{
    // The raw string ends in a lone backslash with nothing to escape, and the expected text shows
    // that it disappears. The doubled backslash becomes one, and the f after it stays an ordinary
    // letter.
    EXPECT_EQ(unescape_desktop_value(R"(a\sb\nc\td\re\\f\;g\)"), "a b\nc\td\re\\f;g");
    EXPECT_EQ(unescape_desktop_value(""), "");
}

TEST(DesktopEntryParse, KeysGroupsAndRejection)
{
    struct Case {
        const char* name;
        const char* text;
        bool accepted;
        // Rejected rows leave this and the next field at their defaults, since without an entry
        // neither is compared.
        const char* entry_name = "";
        bool hidden = false;
    };
    // Only Type and TryExec lead to rejection in these rows. A missing Name does not: the
    // "Name=Early" row is accepted with an empty name, because its key stands before the group
    // header.
    const Case cases[] = {
        { "no Type is accepted", "[Desktop Entry]\nName=A\nExec=a", true, "A" },
        { "Type compared ignoring case", "[Desktop Entry]\nType=application\nName=A", true, "A" },
        { "Type=Link rejected", "[Desktop Entry]\nName=A\nType=Link\nExec=a", false },
        { "Type in another group ignored", "[Desktop Entry]\nName=A\n[X]\nType=Link", true, "A" },
        { "TryExec found", "[Desktop Entry]\nTryExec=present --x\nName=A", true, "A" },
        { "TryExec missing", "[Desktop Entry]\nTryExec=absent\nName=A", false },
        { "empty TryExec is not tested", "[Desktop Entry]\nTryExec=\nName=A", true, "A" },
        { "localized and action names ignored",
            "[Desktop Entry]\nName=Main\nName[ru]=Главное\n[Desktop Action new]\nName=New", true, "Main" },
        { "keys before any group ignored", "Name=Early\n[Desktop Entry]\n", true, "" },
        { "last value wins, CRLF and spaces trimmed", "[Desktop Entry]\r\n Name = One \r\nName=Two\r\n", true, "Two" },
        { "NoDisplay hides", "[Desktop Entry]\nName=A\nNoDisplay=TRUE", true, "A", true },
        { "Hidden hides", "[Desktop Entry]\nName=A\nHidden=true", true, "A", true },
        { "NoDisplay=false shows", "[Desktop Entry]\nName=A\nNoDisplay=false", true, "A", false },
        { "line without = ignored", "[Desktop Entry]\nName\nName=A", true, "A" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto entry = parse_desktop_entry(c.text, finds_only_present);
        // A mismatch here ends the whole test, so the rows after it do not run; the EXPECT checks
        // below let the loop go on.
        ASSERT_EQ(entry.has_value(), c.accepted);
        if (entry) {
            EXPECT_EQ(entry->name, c.entry_name);
            EXPECT_EQ(entry->hidden, c.hidden);
        }
    }
}

TEST(DesktopEntryParse, ValuesAreUnescapedWhereTheyShouldBe)
{
    auto entry = parse_desktop_entry("[Desktop Entry]\nName=A\\sB\nComment=x\\ny\nExec=\"my\\sapp\" %F\n"
                                     "Icon=ic\\\\on\nTerminal=True\nCategories=Game;Emulator;\n",
        finds_only_present);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "A B");
    EXPECT_EQ(entry->comment, "x\ny");
    // The \s is now a space, but the quotes and %F are intact. Dropping the quotes here would make
    // a later split cut "my app" in two.
    EXPECT_EQ(entry->exec, "\"my app\" %F");
    EXPECT_EQ(entry->icon, "ic\\on");
    EXPECT_TRUE(entry->terminal);
    EXPECT_EQ(entry->categories, "Game;Emulator;");
}

TEST(DesktopId, FromFileNames)
{
    struct Case {
        const char* file_name;
        std::optional<std::string> id;
    };
    // The suffix is matched in exact case and removed repeatedly, so "a.desktop.desktop" gives "a"
    // and ".desktop.desktop" leaves nothing, which means no id. The byte 0xff can never occur in
    // UTF-8, and that name is refused too.
    const Case cases[] = {
        { "firefox.desktop", "firefox" },
        { "a.desktop.desktop", "a" },
        { "org.kde.konsole.desktop", "org.kde.konsole" },
        { "a.Desktop", std::nullopt },
        { "a.desktop~", std::nullopt },
        { ".desktop", std::nullopt },
        { ".desktop.desktop", std::nullopt },
        { "x", std::nullopt },
        { "bad\xff.desktop", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file_name);
        EXPECT_EQ(desktop_id_from_file_name(c.file_name), c.id);
    }
}

TEST(DesktopSource, FolderAndFirstCategory)
{
    // The label is the folder above the one holding the file, then the first category if the
    // category text is not empty.
    EXPECT_EQ(desktop_entry_source("/usr/share/applications/x.desktop", "Game;Emulator;"), "share · Game");
    EXPECT_EQ(desktop_entry_source("/usr/share/applications/x.desktop", ""), "share");
    EXPECT_EQ(desktop_entry_source("/home/u/.local/share/applications/x.desktop", "Utility"), "share · Utility");
    // Nothing but the root lies above "applications" here, so the file's own folder serves as the
    // label.
    EXPECT_EQ(desktop_entry_source("/applications/x.desktop", ""), "applications");
    // The text before the first semicolon is empty, yet the category text is not, so the separator
    // still appears with nothing after it.
    EXPECT_EQ(desktop_entry_source("applications/x.desktop", ";A"), "applications · ");
}

TEST(IconValue, PathsAndNames)
{
    using Kind = IconReference::Kind;
    struct Case {
        const char* value;
        Kind kind;
        const char* text;
    };
    // An absolute path counts only with a raster extension from these rows, in either case; SVG or
    // no extension gives None. Other values lose their folders, split at / or \, and repeated .png
    // endings: "apps/firefox.png.png" becomes "firefox". If nothing is left, as with "dir/" or
    // ".png", the kind is None.
    const Case cases[] = {
        { "/opt/app/icon.PNG", Kind::Path, "/opt/app/icon.PNG" },
        { " /opt/app/icon.jpeg ", Kind::Path, "/opt/app/icon.jpeg" },
        { "/opt/app/icon.webp", Kind::Path, "/opt/app/icon.webp" },
        { "/opt/app/icon.SVG", Kind::None, "" },
        { "/opt/app/icon", Kind::None, "" },
        { "firefox", Kind::Name, "firefox" },
        { "apps/firefox.png.png", Kind::Name, "firefox" },
        { "C:\\icons\\app", Kind::Name, "app" },
        { "dir/", Kind::None, "" },
        { ".png", Kind::None, "" },
        { "", Kind::None, "" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        auto reference = parse_icon_value(c.value);
        EXPECT_EQ(reference.kind, c.kind);
        EXPECT_EQ(reference.text, c.text);
    }
}
