#include "media/mpris.hpp"

#include "trv/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace trv {

namespace {

constexpr std::string_view k_player_prefix = "org.mpris.MediaPlayer2.";
constexpr const char* k_player_path = "/org/mpris/MediaPlayer2";
constexpr const char* k_player_interface = "org.mpris.MediaPlayer2.Player";
// Names past this many on the bus are not asked: each asked player may hold one call open.
constexpr size_t k_max_asked_players = 512;
// How long a call to a player stays open after the read that sent it has given up on it; an answer
// within it still lands as the player's newest.
constexpr uint64_t k_call_timeout_us = 25'000'000;

// A text a player sent, cut to the bound at a UTF-8 boundary.
std::string bounded(const char* text) { return std::string(utf8_prefix(text, k_max_player_text_bytes)); }

// Reads an array of strings ("as"), keeping the first `limit` of them; nothing when it cannot be read.
std::optional<std::vector<std::string>> read_strings(sd_bus_message* message, size_t limit)
{
    if (sd_bus_message_enter_container(message, 'a', "s") <= 0)
        return std::nullopt;
    std::vector<std::string> strings;
    const char* text = nullptr;
    int r = 0;
    while ((r = sd_bus_message_read_basic(message, 's', &text)) > 0) {
        if (strings.size() < limit)
            strings.emplace_back(text);
    }
    if (r < 0)
        return std::nullopt;
    sd_bus_message_exit_container(message);
    return strings;
}

// The current value (a variant already entered or a plain value) as bounded text; nothing for another
// type.
std::optional<std::string> read_text(sd_bus_message* message, char type)
{
    if (type != 's' && type != 'o')
        return std::nullopt;
    const char* text = nullptr;
    if (sd_bus_message_read_basic(message, type, &text) < 0 || !text)
        return std::nullopt;
    return bounded(text);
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
    if (key == "mpris:artUrl") {
        if (type != 's' && type != 'o')
            return false;
        const char* address = nullptr;
        if (sd_bus_message_read_basic(message, type, &address) >= 0 && address && std::strlen(address) <= k_max_art_url_bytes)
            reading.art_url = address;
        return true;
    }
    if (key == "xesam:artist") {
        if (std::string_view(contents) == "as") {
            auto names = read_strings(message, k_max_artists);
            if (!names)
                return true;
            std::string joined;
            for (const std::string& name : *names) {
                joined += (joined.empty() ? "" : ", ") + std::string(utf8_prefix(name, k_max_player_text_bytes));
                if (joined.size() >= k_max_player_text_bytes)
                    break;
            }
            reading.artist = std::string(utf8_prefix(joined, k_max_player_text_bytes));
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

// A GetAll reply read into a reading; the defaults for whatever it lacks.
PlayerReading read_reply(sd_bus_message* message)
{
    PlayerReading reading;
    if (sd_bus_message_is_method_error(message, nullptr) || sd_bus_message_enter_container(message, 'a', "{sv}") <= 0)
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

// No reply came: the bus gave up on the call, or the player left without answering. Any other error is
// the player's own answer.
bool is_missing_reply(sd_bus_message* message)
{
    return sd_bus_message_is_method_error(message, SD_BUS_ERROR_NO_REPLY)
        || sd_bus_message_is_method_error(message, SD_BUS_ERROR_TIMEOUT);
}

int on_player_reply(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    auto& player = *static_cast<MprisBus::Player*>(userdata);
    if (!is_missing_reply(message)) {
        player.reading = read_reply(message);
        player.answered = true;
        player.late = false;
        player.fresh = true;
    }
    // The bus holds its own reference while this runs.
    player.call.reset();
    return 0;
}

int on_names_reply(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    static_cast<SdBusMessage*>(userdata)->reset(sd_bus_message_ref(message));
    return 0;
}

uint64_t microseconds_until(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<uint64_t>(left.count()) : 0;
}

}  // namespace

bool MprisBus::connect()
{
    if (m_bus && sd_bus_is_open(m_bus.get()) > 0)
        return true;
    disconnect();
    return sd_bus_open_user(m_bus.out()) >= 0;
}

void MprisBus::disconnect()
{
    m_players.clear();
    m_bus.reset();
}

template<typename Done>
bool MprisBus::pump(Done done, std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        int r = 0;
        while ((r = sd_bus_process(m_bus.get(), nullptr)) > 0) {
        }
        if (r < 0)
            return false;
        if (done())
            return true;
        uint64_t left = microseconds_until(deadline);
        if (left == 0)
            return true;
        if (sd_bus_wait(m_bus.get(), left) < 0)
            return false;
    }
}

// Asked like any other call, so a bus that is slow to answer is bounded by the same deadline.
std::optional<std::vector<std::string>> MprisBus::player_names(std::chrono::steady_clock::time_point deadline)
{
    SdBusMessage reply;
    SdBusSlot call;
    if (sd_bus_call_method_async(m_bus.get(), call.out(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ListNames", on_names_reply, &reply, "")
        < 0)
        return std::nullopt;
    if (!pump([&] { return bool(reply); }, deadline))
        return std::nullopt;
    std::vector<std::string> players;
    if (!reply) {
        // The bus itself is slow: the players known so far stand.
        for (const auto& entry : m_players)
            players.push_back(entry.first);
        return players;
    }
    if (sd_bus_message_is_method_error(reply.get(), nullptr))
        return players;
    for (std::string_view name : read_strings(reply.get(), SIZE_MAX).value_or(std::vector<std::string> {})) {
        if (name.starts_with(k_player_prefix) && name.size() > k_player_prefix.size())
            players.emplace_back(name.substr(k_player_prefix.size()));
    }
    std::sort(players.begin(), players.end());
    if (players.size() > k_max_asked_players)
        players.resize(k_max_asked_players);
    return players;
}

void MprisBus::ask(const std::string& name, Player& player)
{
    SdBusMessage call;
    std::string destination = std::string(k_player_prefix) + name;
    if (sd_bus_message_new_method_call(m_bus.get(), call.out(), destination.c_str(), k_player_path, "org.freedesktop.DBus.Properties",
            "GetAll")
            < 0
        || sd_bus_message_append(call.get(), "s", k_player_interface) < 0)
        return;
    sd_bus_call_async(m_bus.get(), player.call.out(), call.get(), on_player_reply, &player, k_call_timeout_us);
}

std::vector<PlayerAnswer> MprisBus::read_players(std::chrono::milliseconds deadline)
{
    auto end = std::chrono::steady_clock::now() + deadline;
    if (!connect())
        return {};
    for (auto& entry : m_players)
        entry.second.fresh = false;
    auto names = player_names(end);
    if (!names) {
        disconnect();
        return {};
    }
    std::erase_if(m_players, [&](const auto& entry) { return !std::binary_search(names->begin(), names->end(), entry.first); });
    std::vector<Player*> awaited;
    for (const auto& name : *names) {
        auto& player = m_players[name];
        // A call still out is not repeated: a hung player holds one call, not one per read.
        if (player.call)
            continue;
        ask(name, player);
        if (player.call && !player.late)
            awaited.push_back(&player);
    }
    auto all_answered = [&] { return std::all_of(awaited.begin(), awaited.end(), [](const Player* p) { return !p->call; }); };
    if (!pump(all_answered, end)) {
        disconnect();
        return {};
    }
    std::vector<PlayerAnswer> answers;
    for (auto& [name, player] : m_players) {
        if (player.call)
            player.late = true;
        if (player.answered && answers.size() < k_max_listed_players)
            answers.push_back({ .name = name, .reading = player.reading, .stale = !player.fresh });
    }
    return answers;
}

std::vector<PlayerAnswer> PlayerReads::read(std::chrono::milliseconds deadline)
{
    std::unique_lock lock(m_mutex);
    if (m_running) {
        uint64_t running = m_reads;
        m_finished.wait(lock, [&] { return m_reads != running; });
        return m_answers;
    }
    m_running = true;
    lock.unlock();
    std::vector<PlayerAnswer> answers;
    try {
        answers = m_bus.read_players(deadline);
    } catch (...) {
        // The callers waiting for this read must not wait for ever.
        lock.lock();
        m_running = false;
        ++m_reads;
        m_finished.notify_all();
        throw;
    }
    lock.lock();
    m_answers = answers;
    m_running = false;
    ++m_reads;
    m_finished.notify_all();
    return answers;
}

}  // namespace trv
