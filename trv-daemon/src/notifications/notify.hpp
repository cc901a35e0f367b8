// Handling one Notify call of the notification protocol: the texts cleaned, the urgency and the picture
// taken from the hints or the icon file, then the record stored under the store's rules for replacement,
// repeats, action keys and the 120-record limit. Runs on the bus thread; the picture work holds no lock.
#pragma once

#include "notifications/images.hpp"
#include "notifications/notifications.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trv {

// An icon file larger than this is passed over.
constexpr size_t k_icon_file_limit = 8 * 1024 * 1024;

// The eight arguments of Notify and the caller's unique bus name.
struct NotifyCall {
    std::string app_name;
    uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label, ...
    std::vector<std::pair<std::string, HintValue>> hints;
    int32_t expire_timeout = -1;  // ignored
    std::optional<std::string> sender;
};

// Where icon files are looked up; tests point these at their own folders.
struct IconRoots {
    std::filesystem::path share = "/usr/share";
    std::filesystem::path local_share = "/usr/local/share";
    std::optional<std::filesystem::path> home;
};

struct NotifyEnv {
    std::function<uint64_t()> now;  // wall-clock milliseconds
    IconRoots icons;
};

// The real clock and folders, the home folder as the user's.
NotifyEnv default_notify_env();

// The files that may hold the picture for "app_icon", in the order they are tried.
std::vector<std::filesystem::path> icon_candidates(std::string_view app_icon, const IconRoots& roots);

// Stores the call as a notification; returns its id (low 32 bits), the newest record's id for a repeat,
// or 0 when nothing was stored.
uint32_t notify_handler(NotificationStore& store, const NotifyCall& call, const NotifyEnv& env);

}  // namespace trv
