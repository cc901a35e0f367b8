/*
 * Saves and clears the desktop detection variables, applies the test's own values, and puts the
 * old environment back on destruction.
 */
#include "desktop_env.hpp"

#include <cstdlib>

namespace trv::test {

namespace {

const char* const k_desktop_vars[] = { "NIRI_SOCKET", "HYPRLAND_INSTANCE_SIGNATURE", "SWAYSOCK", "XDG_CURRENT_DESKTOP",
    "KDE_FULL_SESSION", "WAYLAND_DISPLAY", "DISPLAY" };

}  // namespace

DesktopEnv::DesktopEnv(const std::map<std::string, std::string>& set)
{
    for (const char* name : k_desktop_vars) {
        const char* value = std::getenv(name);
        // An empty optional means the variable was unset, which differs from being set to an empty
        // string.
        m_saved[name] = value ? std::optional<std::string>(value) : std::nullopt;
        ::unsetenv(name);
    }
    for (const auto& [name, value] : set) {
        // Names cleared above are already saved; reading them again would overwrite the saved
        // value with "unset".
        if (!m_saved.contains(name)) {
            const char* old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

DesktopEnv::~DesktopEnv()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

}  // namespace trv::test
