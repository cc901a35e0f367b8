/*
 * Holds the matching rules for paths and methods, the two stock refusals, and the ordered list of
 * every feature's route table. The router turns the method text into a Method, walks the list, and
 * tests each candidate pattern against the path. When several patterns of the same kind fit, the
 * earlier table wins, so the order of the list is part of the behaviour.
 */
#include "server/reply.hpp"
#include "server/route.hpp"

#include <array>

namespace trv {

namespace {

// find_route in router.cpp spells this marker out itself to tell the two kinds of pattern apart,
// so both must change together.
constexpr std::string_view k_id_marker = "{id}";

}  // namespace

std::optional<std::string_view> match_route_pattern(std::string_view pattern, std::string_view path)
{
    auto marker = pattern.find(k_id_marker);
    if (marker == std::string_view::npos) {
        // An exact match gives an empty id, which is distinct from nothing, the answer for no
        // match.
        if (path == pattern)
            return std::string_view {};
        return std::nullopt;
    }
    auto prefix = pattern.substr(0, marker);
    auto suffix = pattern.substr(marker + k_id_marker.size());
    // The length test keeps prefix and suffix from overlapping: "/a/b" starts with "/a/" and ends
    // with "/b", yet 4 - 3 - 2 would wrap around as an unsigned length. For "/a/{id}/b" the path
    // "/a/7/b" gives 6 - 3 - 2 = 1 character, "7".
    if (path.size() < prefix.size() + suffix.size() || !path.starts_with(prefix) || !path.ends_with(suffix))
        return std::nullopt;
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

// Compares with method_name, so each spelling lives in one place and case matters: "get" gives
// nothing. A new Method must join this list to be recognised.
std::optional<Method> parse_method(std::string_view method)
{
    for (Method known : { Method::Get, Method::Post, Method::Patch, Method::Delete }) {
        if (method == method_name(known))
            return known;
    }
    return std::nullopt;
}

std::string_view method_name(Method method)
{
    switch (method) {
    case Method::Get:
        return "GET";
    case Method::Post:
        return "POST";
    case Method::Patch:
        return "PATCH";
    case Method::Delete:
        return "DELETE";
    }
    return "";
}

HttpReply feature_unavailable(const RouteArgs&) { return respond_error(503, k_feature_unavailable); }

HttpReply unknown_route() { return respond_error(404, "Неизвестный маршрут"); }

std::span<const RouteTable> all_route_tables()
{
    // Built once on first use and never destroyed, so detached request threads may still read it while
    // the process exits.
    static const auto* tables = new std::array {
        status_routes(),
        pairing_routes(),
        settings_routes(),
        deck_routes(),
        viiper_routes(),
        pads_routes(),
        audio_routes(),
        spectrum_routes(),
        media_routes(),
        power_routes(),
        actions_routes(),
        apps_routes(),
        bluetooth_routes(),
        monitor_routes(),
        notifications_routes(),
        ha_routes(),
        install_routes(),
        addons_routes(),
    };
    return *tables;
}

}  // namespace trv
