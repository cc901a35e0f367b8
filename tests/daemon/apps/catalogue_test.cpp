/*
 * Scans real desktop files and icon folders laid out in a temporary tree and checks which become
 * applications, what their fields hold, how they are sorted and which icon file is chosen. The
 * tests call the scanner directly, so no cached list comes between writing a file and reading the
 * result. Folder order matters throughout: the user's data folder comes first, then the two system
 * folders in the order they are named.
 */
#include "app_tree.hpp"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace trv;
using trv::test::AppTree;

namespace {

// Loses the scan's order and would let a later duplicate id replace an earlier one. Use it for
// looking at fields; ids() keeps the order for sorting checks.
std::map<std::string, AppEntry> by_id(const AppList& apps)
{
    std::map<std::string, AppEntry> map;
    for (const auto& app : apps)
        map[app.id] = app;
    return map;
}

std::vector<std::string> ids(const AppList& apps)
{
    std::vector<std::string> list;
    for (const auto& app : apps)
        list.push_back(app.id);
    return list;
}

}  // namespace

TEST(Catalogue, WhichFilesBecomeApplications)
{
    AppTree tree;
    tree.home.add_tool("present-tool", "exit 0");
    tree.add_app(tree.user(), "dup", "User copy", "user-dup");
    tree.add_app(tree.system1(), "dup", "System copy", "sys-dup");
    // An id belongs to the first folder that holds a file for it, even when that file is not
    // shown. This hidden user entry therefore also hides the visible system one, which is how a
    // user removes an application.
    tree.add_app(tree.user(), "shadow", "Hidden here", "x", "NoDisplay=true\n");
    tree.add_app(tree.system2(), "shadow", "Visible there", "x");
    // The same rule for an entry of the wrong type: this link takes the id "broken", so the valid
    // file in the second folder is not listed either.
    tree.add_desktop(tree.system1(), "broken.desktop", "[Desktop Entry]\nType=Link\nName=Broken\nExec=x\n");
    tree.add_app(tree.system2(), "broken", "Second broken", "x");
    // Every trailing ".desktop" is cut off, leaving the id "a". The entry also has no Type line,
    // which is accepted.
    tree.add_desktop(tree.system1(), "a.desktop.desktop", "[Desktop Entry]\nName=A\nExec=a\n");
    tree.add_desktop(tree.system1(), "lower.desktop", "[Desktop Entry]\nType=application\nName=Lower\nExec=l\n");
    // TryExec may be a bare program name or a full path; the entry is dropped when the program
    // can't be found.
    tree.add_app(tree.system1(), "tryexec-ok", "T1", "t", "TryExec=present-tool\n");
    tree.add_app(tree.system1(), "tryexec-file", "T2", "t", "TryExec=" + (tree.home.bin() / "present-tool").string() + "\n");
    tree.add_app(tree.system1(), "tryexec-missing", "T3", "t", "TryExec=trv-no-such-program-anywhere\n");
    tree.add_app(tree.system1(), "blank-name", "  ", "x");
    // After %u is removed and the empty quotes yield nothing, no program is left to run, so the
    // entry is dropped.
    tree.add_app(tree.system1(), "no-words", "No words", "%u \"\"");
    tree.add_desktop(tree.system1(), "not-desktop.txt", "[Desktop Entry]\nName=Txt\nExec=x\n");
    // The ending is matched by exact case, so this file is ignored.
    tree.add_desktop(tree.system1(), "Upper.DESKTOP", "[Desktop Entry]\nName=Up\nExec=x\n");
    // The lone byte E9 is not valid UTF-8, and such a file is skipped whole.
    tree.add_desktop(tree.system1(), "latin1.desktop", "[Desktop Entry]\nName=Caf\xe9\nExec=x\n");
    // A FIFO named like a desktop file must not stall the scan.
    ASSERT_EQ(::mkfifo((tree.system1() / "applications" / "fifo.desktop").c_str(), 0600), 0);

    auto apps = by_id(scan_applications());
    std::vector<std::string> listed;
    for (const auto& [id, app] : apps)
        listed.push_back(id);
    // The map sorts by id, so this checks which entries were kept, not the order of the scan.
    EXPECT_EQ(listed, (std::vector<std::string> { "a", "dup", "lower", "tryexec-file", "tryexec-ok" }));
    EXPECT_EQ(apps["dup"].name, "User copy");
    EXPECT_EQ(apps["dup"].source, "data");
    EXPECT_EQ(apps["dup"].program, "user-dup");
}

TEST(Catalogue, CommandSourceAndKind)
{
    AppTree tree;
    // Quotes keep "my game" together as the program, %U disappears because no files are given, and
    // %% becomes a single percent sign, leaving the arguments "--flag" and "100%".
    tree.add_app(tree.system1(), "game", "Game", "\"my game\" --flag %U 100%%", "Categories=Game;Emulator;\nTerminal=true\n");
    tree.add_app(tree.system2(), "plain", "Plain", "plain");
    auto apps = by_id(scan_applications());
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps["game"].program, "my game");
    EXPECT_EQ(apps["game"].args, (std::vector<std::string> { "--flag", "100%" }));
    // Of the two categories only Game is joined to the folder name; an entry without categories
    // shows the folder name alone.
    EXPECT_EQ(apps["game"].source, "share · Game");
    EXPECT_TRUE(apps["game"].terminal);
    EXPECT_EQ(apps["plain"].source, "share");
    EXPECT_TRUE(apps["plain"].args.empty());
    EXPECT_FALSE(apps["plain"].terminal);
}

// Compared by raw bytes, Beta and Zeta would precede alpha, and "Яблоко" would precede "арбуз",
// since capitals have lower codes in both alphabets. The expected order thus needs lower-casing
// that covers Cyrillic. The entries are spread over three folders to show that the folder has no
// say.
TEST(Catalogue, SortedByLowerCasedName)
{
    AppTree tree;
    tree.add_app(tree.system1(), "z", "Zeta", "z");
    tree.add_app(tree.user(), "a", "alpha", "a");
    tree.add_app(tree.system2(), "b", "Beta", "b");
    tree.add_app(tree.system1(), "ya", "Яблоко", "y");
    tree.add_app(tree.system2(), "ar", "арбуз", "y");
    EXPECT_EQ(ids(scan_applications()), (std::vector<std::string> { "a", "b", "z", "ar", "ya" }));
}

TEST(Catalogue, IconResolution)
{
    AppTree tree;
    using trv::test::k_png_bytes;
    // The user's icon folder comes before the system ones; within one, 128x128 before 512x512 before 48x48.
    auto user_icon = tree.add_file(tree.user(), "icons/hicolor/48x48/apps/trvt-shared.png", k_png_bytes);
    tree.add_file(tree.system1(), "icons/hicolor/128x128/apps/trvt-shared.png", k_png_bytes);
    // A .jpg in the preferred size must beat the .png files in the other sizes, so size is decided
    // before file type.
    auto mid = tree.add_file(tree.system1(), "icons/hicolor/128x128/apps/trvt-sizes.jpg", k_png_bytes);
    tree.add_file(tree.system1(), "icons/hicolor/512x512/apps/trvt-sizes.png", k_png_bytes);
    tree.add_file(tree.system1(), "icons/hicolor/48x48/apps/trvt-sizes.png", k_png_bytes);
    auto breeze = tree.add_file(tree.system2(), "icons/breeze/32x32/apps/trvt-theme.webp", k_png_bytes);
    tree.add_file(tree.system2(), "icons/hicolor/scalable/apps/trvt-theme.svg", "<svg/>");
    auto pixmap = tree.add_file(tree.user(), "pixmaps/trvt-pix.webp", k_png_bytes);
    // A folder whose name fits the search exactly; a check for mere existence would wrongly accept
    // it.
    std::filesystem::create_directories(tree.system1() / "icons/hicolor/64x64/apps/trvt-folder.png");

    struct Case {
        const char* name;
        const char* icon_value;
        std::optional<std::filesystem::path> icon;
    };
    // An absolute path is judged by its ending alone, in any case, and returned even though the
    // file does not exist; a missing file is noticed only when the icon is read.
    const Case cases[] = {
        { "user folder first", "trvt-shared", user_icon },
        { "size order", "trvt-sizes", mid },
        { "folders and .png endings stripped from the name", "some/dir/trvt-sizes.png.png", mid },
        { "other themes, svg never", "trvt-theme", breeze },
        { "pixmaps last", "trvt-pix", pixmap },
        { "a folder is no icon", "trvt-folder", std::nullopt },
        { "unknown name", "trvt-nothing", std::nullopt },
        { "absolute PNG used unchecked", "/opt/trvt/none/icon.PNG", std::filesystem::path("/opt/trvt/none/icon.PNG") },
        { "absolute SVG refused", "/opt/trvt/icon.SVG", std::nullopt },
        { "empty", "", std::nullopt },
    };
    IconFinder finder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(finder.find(c.icon_value), c.icon);
    }

    // The same lookup seen through a scan: has_icon is true only when the finder returned a path,
    // so a refused SVG leaves the entry listed without an icon.
    tree.add_app(tree.system1(), "with-icon", "With", "w", "Icon=trvt-sizes\n");
    tree.add_app(tree.system1(), "without-icon", "Without", "w", "Icon=/x/icon.svg\n");
    auto apps = by_id(scan_applications());
    EXPECT_TRUE(apps["with-icon"].has_icon);
    EXPECT_EQ(apps["with-icon"].icon, mid);
    EXPECT_FALSE(apps["without-icon"].has_icon);
}
