#include "media/mpris.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace trv {

namespace {

constexpr std::string_view k_player_prefix = "org.mpris.MediaPlayer2.";
constexpr const char* k_player_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_player_interface = "org.mpris.MediaPlayer2.Player";

// Reads an array of strings ("as") and frees sd-bus's copy; nothing when it cannot be read.
std::optional<std::vector<std::string>> read_strings(sd_bus_message* message)
{
    char** names = nullptr;
    if (sd_bus_message_read_strv(message, &names) < 0)
        return std::nullopt;
    std::vector<std::string> strings;
    for (char** name = names; name && *name; ++name) {
        strings.emplace_back(*name);
        std::free(*name);
    }
    std::free(names);
    return strings;
}

// The current value (a variant already entered or a plain value) as text; nothing for another type.
std::optional<std::string> read_text(sd_bus_message* message, char type)
{
    if (type != 's' && type != 'o')
        return std::nullopt;
    const char* text = nullptr;
    if (sd_bus_message_read_basic(message, type, &text) < 0 || !text)
        return std::nullopt;
    return std::string(text);
}

// Integers of any width and doubles, as players write lengths and positions in all of them.
std::optional<double> read_number(sd_bus_message* message, char type)
{
    union {
        int16_t n;
        uint16_t q;
        int32_t i;
        uint32_t u;
        int64_t x;
        uint64_t t;
        double d;
        uint8_t y;
    } value {};
    if (std::strchr("nqiuxtdy", type) == nullptr || sd_bus_message_read_basic(message, type, &value) < 0)
        return std::nullopt;
    switch (type) {
    case 'n': return value.n;
    case 'q': return value.q;
    case 'i': return value.i;
    case 'u': return value.u;
    case 'x': return static_cast<double>(value.x);
    case 't': return static_cast<double>(value.t);
    case 'y': return value.y;
    default: return value.d;
    }
}

// Runs `read` on the variant that comes next, with its type; skips the variant when `read` leaves it.
template<typename Read>
void with_variant(sd_bus_message* message, Read read)
{
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(message, &type, &contents) <= 0 || type != 'v' || !contents)
        return;
    if (sd_bus_message_enter_container(message, 'v', contents) <= 0)
        return;
    if (!read(contents))
        sd_bus_message_skip(message, contents);
    sd_bus_message_exit_container(message);
}

// One metadata entry's value, stored when it is of the type the standard gives (or a close one).
bool read_metadata_entry(sd_bus_message* message, std::string_view key, const char* contents, PlayerReading& reading)
{
    char type = contents[0];
    auto text_into = [&](std::string& field) {
        if (type != 's' && type != 'o')
            return false;
        field = read_text(message, type).value_or("");
        return true;
    };
    if (key == "xesam:title")
        return text_into(reading.title);
    if (key == "xesam:album")
        return text_into(reading.album);
    if (key == "mpris:artUrl")
        return text_into(reading.art_url);
    if (key == "xesam:artist") {
        if (std::string_view(contents) == "as") {
            auto names = read_strings(message);
            if (!names)
                return true;
            std::string joined;
            for (const std::string& name : *names)
                joined += (joined.empty() ? "" : ", ") + name;
            reading.artist = std::move(joined);
            return true;
        }
        return text_into(reading.artist);
    }
    if (key == "mpris:length") {
        auto number = read_number(message, type);
        if (number)
            reading.length = *number;
        return number.has_value();
    }
    return false;
}

void read_metadata(sd_bus_message* message, PlayerReading& reading)
{
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read_basic(message, 's', &key) < 0)
            return;
        reading.has_track = true;
        with_variant(message, [&](const char* contents) { return read_metadata_entry(message, key, contents, reading); });
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
}

// One property of the player object, stored when it is one the status shows and of a usable type.
bool read_property(sd_bus_message* message, std::string_view name, const char* contents, PlayerReading& reading)
{
    char type = contents[0];
    if (name == "PlaybackStatus") {
        auto text = read_text(message, type);
        reading.status = text.value_or("");
        return text.has_value();
    }
    if (name == "Position" || name == "Volume") {
        auto number = read_number(message, type);
        if (number && name == "Position")
            reading.position = *number;
        else if (number)
            reading.volume = *number;
        return number.has_value();
    }
    if (name == "Metadata" && std::string_view(contents) == "a{sv}") {
        read_metadata(message, reading);
        return true;
    }
    return false;
}

}  // namespace

Result<MprisBus> MprisBus::open(std::chrono::milliseconds deadline)
{
    SdBus bus;
    int r = sd_bus_open_user(bus.out());
    if (r < 0)
        return make_error(std::string("session bus: ") + std::strerror(-r));
    sd_bus_set_method_call_timeout(bus.get(), static_cast<uint64_t>(deadline.count()) * 1000);
    return MprisBus(std::move(bus));
}

std::vector<std::string> MprisBus::player_names()
{
    SdBusError error;
    SdBusMessage reply;
    if (sd_bus_call_method(m_bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames",
            &error.error, reply.out(), "")
        < 0)
        return {};
    std::vector<std::string> players;
    for (std::string_view name : read_strings(reply.get()).value_or(std::vector<std::string> {})) {
        if (name.starts_with(k_player_prefix) && name.size() > k_player_prefix.size())
            players.emplace_back(name.substr(k_player_prefix.size()));
    }
    std::sort(players.begin(), players.end());
    return players;
}

PlayerReading MprisBus::read_player(const std::string& name)
{
    PlayerReading reading;
    SdBusError error;
    SdBusMessage reply;
    std::string destination = std::string(k_player_prefix) + name;
    if (sd_bus_call_method(m_bus.get(), destination.c_str(), k_player_path, "org.freedesktop.DBus.Properties", "GetAll",
            &error.error, reply.out(), "s", k_player_interface)
        < 0)
        return reading;
    sd_bus_message* message = reply.get();
    if (sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
        return reading;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        const char* property = nullptr;
        if (sd_bus_message_read_basic(message, 's', &property) < 0)
            break;
        with_variant(message, [&](const char* contents) { return read_property(message, property, contents, reading); });
        sd_bus_message_exit_container(message);
    }
    return reading;
}

}  // namespace trv
