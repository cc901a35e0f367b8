// A private application tree for catalogue tests: TempHome's data home plus two system data folders
// named in XDG_DATA_DIRS (restored afterwards), and the process-wide list cache emptied around the test.
#pragma once

#include "test_support.hpp"

#include "apps/apps.hpp"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace trv::test {

class AppTree {
public:
    AppTree()
    {
        if (const char* value = std::getenv("XDG_DATA_DIRS"))
            m_saved_dirs = value;
        ::setenv("XDG_DATA_DIRS", (system1().string() + ": :" + system2().string()).c_str(), 1);
        invalidate_app_cache();
    }
    ~AppTree()
    {
        invalidate_app_cache();
        if (m_saved_dirs)
            ::setenv("XDG_DATA_DIRS", m_saved_dirs->c_str(), 1);
        else
            ::unsetenv("XDG_DATA_DIRS");
    }

    TempHome home;

    std::filesystem::path user() const { return home.root() / "data"; }
    std::filesystem::path system1() const { return home.root() / "sys1" / "share"; }
    std::filesystem::path system2() const { return home.root() / "sys2" / "share"; }

    // Writes <base>/applications/<file_name>.
    void add_desktop(const std::filesystem::path& base, const std::string& file_name, const std::string& text) const
    {
        std::filesystem::create_directories(base / "applications");
        write_text(base / "applications" / file_name, text);
    }
    // A plain application entry with the given name and command line.
    void add_app(const std::filesystem::path& base, const std::string& id, const std::string& name,
        const std::string& exec, const std::string& extra = {}) const
    {
        add_desktop(base, id + ".desktop", "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra);
    }
    // Writes a file at base/relative with the given bytes, creating its folders.
    static std::filesystem::path add_file(const std::filesystem::path& base, const std::string& relative, const std::string& bytes)
    {
        auto path = base / relative;
        std::filesystem::create_directories(path.parent_path());
        write_text(path, bytes);
        return path;
    }

private:
    std::optional<std::string> m_saved_dirs;
};

inline const std::string k_png_bytes = std::string("\x89PNG\r\n\x1a\n", 8) + "icon";

}  // namespace trv::test
