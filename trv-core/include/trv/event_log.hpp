// The event log: a ring of the newest 600 entries, echoed to standard error and appended to "daemon.log"
// in the data folder (mode 0600, one write per line so lines of concurrent threads never mix). The file
// is renamed to "daemon.log.1" (one old file kept) once it would grow past its bound.
// Any thread may log; readers copy entries out under the lock; appends to the file take a lock of their own.
#pragma once

#include "trv/json_writer.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

constexpr size_t k_event_log_capacity = 600;
constexpr uint64_t k_event_log_file_limit = 8 * 1024 * 1024;  // bytes of "daemon.log" before it is rotated

struct LogEntry {
    uint64_t ts = 0;  // wall-clock milliseconds since the Unix epoch
    std::string level;  // "info", "warn" or "error"
    std::string message;
};

class EventLog {
public:
    // The file is "daemon.log" in the data folder as it is when the log is created.
    EventLog();
    explicit EventLog(std::filesystem::path file, uint64_t file_limit = k_event_log_file_limit);

    void log(std::string_view level, std::string message);
    std::vector<LogEntry> tail(size_t count) const;
    std::vector<LogEntry> since(uint64_t ts) const;

private:
    void append_to_file(const std::string& line);

    mutable std::mutex m_mutex;
    std::deque<LogEntry> m_entries;
    std::filesystem::path m_file;
    uint64_t m_file_limit;
    std::mutex m_file_mutex;  // one append (and rotation) at a time, so no line lands in a renamed file twice
};

void log(EventLog& log, std::string_view level, std::string message);
void log_info(EventLog& log, std::string_view message);
std::vector<LogEntry> log_tail(const EventLog& log, size_t count);
std::vector<LogEntry> log_since(const EventLog& log, uint64_t ts);
void write_log_entries_json(JsonWriter& writer, const std::vector<LogEntry>& entries);

}  // namespace trv
