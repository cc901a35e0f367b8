#include "trv/paths.hpp"

#include "trv/fd.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

namespace trv {

namespace {

std::optional<std::string> env(const char* name)
{
    const char* value = std::getenv(name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> home_folder()
{
    if (auto home = env("HOME"); home && !home->empty())
        return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buffer(size > 0 ? static_cast<size_t>(size) : 512, '\0');
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] != '\0')
        return std::string(found->pw_dir);
    return std::nullopt;
}

// XDG base: the variable when set and absolute, else home + fallback.
std::optional<std::filesystem::path> xdg_base(const char* variable, const char* home_relative)
{
    if (auto value = env(variable); value && !value->empty() && (*value)[0] == '/')
        return std::filesystem::path(*value);
    if (auto home = home_folder())
        return std::filesystem::path(*home) / home_relative;
    return std::nullopt;
}

std::filesystem::path program_folder(const char* variable, const char* home_relative)
{
    if (auto base = xdg_base(variable, home_relative))
        return *base / std::string(k_folder_name);
    return std::filesystem::path(".") / std::string(k_folder_name);
}

}  // namespace

std::filesystem::path config_dir() { return program_folder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path data_dir() { return program_folder("XDG_DATA_HOME", ".local/share"); }

std::optional<std::filesystem::path> home_dir()
{
    if (auto home = home_folder())
        return std::filesystem::path(*home);
    return std::nullopt;
}

std::optional<std::filesystem::path> data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path config_path() { return config_dir() / "daemon.toml"; }

std::filesystem::path config_home()
{
    if (auto value = env("XDG_CONFIG_HOME"); value && !value->empty())
        return std::filesystem::path(*value);
    if (auto base = xdg_base("XDG_CONFIG_HOME", ".config"))
        return *base;
    return std::filesystem::path(".");
}

std::string host_name()
{
    std::ifstream file("/etc/hostname", std::ios::binary);
    if (file) {
        std::stringstream contents;
        contents << file.rdbuf();
        std::string text = contents.str();
        if (is_valid_utf8(text)) {
            std::string trimmed = trim_copy(text);
            if (!trimmed.empty())
                return trimmed;
        }
    }
    if (auto value = env("HOSTNAME"); value && is_valid_utf8(*value))
        return *value;
    return "computer";
}

std::vector<std::string> api_urls(uint16_t port)
{
    std::vector<std::string> urls;
    // Connecting a UDP socket sends nothing; it only makes the kernel pick the outgoing interface.
    Fd probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (probe.valid()) {
        sockaddr_in local {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        sockaddr_in remote {};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(80);
        inet_pton(AF_INET, "192.0.2.1", &remote.sin_addr);
        socklen_t length = sizeof local;
        if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) == 0
            && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0
            && ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            char text[INET_ADDRSTRLEN] = {};
            if (inet_ntop(AF_INET, &local.sin_addr, text, sizeof text))
                urls.push_back("http://" + std::string(text) + ":" + std::to_string(port));
        }
    }
    urls.push_back("http://127.0.0.1:" + std::to_string(port));
    return urls;
}

uint64_t now_ms()
{
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
    return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

}  // namespace trv
