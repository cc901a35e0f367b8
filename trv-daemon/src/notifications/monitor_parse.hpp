// Reading dbus-monitor's text output: Notify calls recognised line by line with their string arguments,
// the urgency byte and the id from the matching reply. Pure: one parser per dbus-monitor run, one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

constexpr size_t k_monitored_strings_limit = 32;

// One Notify call as dbus-monitor showed it.
struct MonitoredNotify {
    std::string serial;  // of the call's header line; empty when it has none
    std::vector<std::string> strings;  // the string arguments in order, at most 32
    uint64_t id = 0;  // from the matching reply; 0 while unknown
    bool replied = false;
    uint8_t urgency = 0;
};

class MonitorParser {
public:
    // Takes one output line (its line end removed); returns the call that this line finished, if any.
    std::optional<MonitoredNotify> feed(std::string_view line);
    // Ends the output: the call being collected, if any.
    std::optional<MonitoredNotify> finish();
    bool collecting() const { return m_call.has_value(); }

private:
    void read_argument(std::string_view line);
    void continue_string(std::string_view line);

    std::optional<MonitoredNotify> m_call;
    std::optional<std::string> m_open_string;  // a string value that runs on over the next lines
};

// The value after `key` up to white space, "," or ";", or nothing when the key does not occur.
std::optional<std::string> parse_monitor_field(std::string_view line, std::string_view key);

// Backslash escapes (\n, \t, octal, ...) resolved; invalid UTF-8 replaced.
std::string unescape_monitor_string(std::string_view text);

// The wait before the next dbus-monitor start after one that waited `delay_s`: 2, 4, 8, 16, 20, 20, ...
unsigned next_monitor_delay(unsigned delay_s);

}  // namespace trv
