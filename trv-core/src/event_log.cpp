/*
 * Keeps recent log entries in a bounded list in memory and copies each one to standard error and
 * to a file that is rotated by size. One mutex guards the list and another the file, so readers of
 * the list do not wait for the disk. The free functions forward to the EventLog they are given,
 * and the JSON writer works on the copies that tail and since return.
 */
#include "trv/event_log.hpp"

#include "trv/fd.hpp"
#include "trv/paths.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trv {

namespace {

// Messages carry text from clients (remote commands, addon ids, device names); a line feed in one must
// not start a forged line in "daemon.log" or on standard error. The ring keeps the text as it came.
std::string escape_controls(std::string_view message)
{
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(message.size());
    for (char ch : message) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up would be negative
        // and count as controls.
        auto byte = static_cast<unsigned char>(ch);
        if (ch == '\n')
            out += "\\n";
        else if (ch == '\r')
            out += "\\r";
        else if (ch == '\t')
            out += "\\t";
        else if (byte < 0x20 || byte == 0x7F)
            out += std::string("\\u00") + k_hex[byte >> 4] + k_hex[byte & 0xF];
        else
            out += ch;
    }
    return out;
}

}  // namespace

EventLog::EventLog() : EventLog(data_dir() / "daemon.log") {}

EventLog::EventLog(std::filesystem::path file, uint64_t file_limit) : m_file(std::move(file)), m_file_limit(file_limit) {}

void EventLog::log(std::string_view level, std::string message)
{
    LogEntry entry { .ts = now_ms(), .level = std::string(level), .message = std::move(message) };

    std::string safe = escape_controls(entry.message);
    std::string echo = "[" + entry.level + "] " + safe + "\n";
    std::fwrite(echo.data(), 1, echo.size(), stderr);
    std::fflush(stderr);

    // Built before the entry is moved into the list, which leaves its strings unspecified.
    std::string line = std::to_string(entry.ts) + " " + entry.level + " " + safe + "\n";
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(std::move(entry));
        while (m_entries.size() > k_event_log_capacity)
            m_entries.pop_front();
    }

    append_to_file(line);
}

// The folder is never created here; until something else makes it, entries live in memory only.
void EventLog::append_to_file(const std::string& line)
{
    // Held from the size check to the write; otherwise two threads could both rotate, and the
    // second rename would replace the full old file with the fresh one.
    std::lock_guard lock(m_file_mutex);
    Fd file(::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!file.valid())
        return;
    struct stat info {};
    // With a limit of 100, a 90-byte file and a 20-byte line rotate, while 80 and 20 still fit. An
    // empty file is not rotated, so a line longer than the limit is still written.
    if (::fstat(file.get(), &info) == 0 && info.st_size > 0 && static_cast<uint64_t>(info.st_size) + line.size() > m_file_limit) {
        auto old = m_file;
        old += ".1";
        if (::rename(m_file.c_str(), old.c_str()) == 0) {
            // The open descriptor follows the renamed file, so the path is opened again to start a
            // new one. If the rename failed, the line goes to the current file.
            file.reset(::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
            if (!file.valid())
                return;
        }
    }
    ssize_t ignored = ::write(file.get(), line.data(), line.size());
    (void)ignored;
}

std::vector<LogEntry> EventLog::tail(size_t count) const
{
    std::lock_guard lock(m_mutex);
    // Clamped so that asking for more than is held returns everything instead of stepping before
    // the beginning.
    size_t take = std::min(count, m_entries.size());
    return { m_entries.end() - static_cast<std::ptrdiff_t>(take), m_entries.end() };
}

std::vector<LogEntry> EventLog::since(uint64_t ts) const
{
    std::lock_guard lock(m_mutex);
    std::vector<LogEntry> out;
    for (auto& entry : m_entries)
        if (entry.ts > ts)
            out.push_back(entry);
    return out;
}

void log(EventLog& log, std::string_view level, std::string message) { log.log(level, std::move(message)); }

void log_info(EventLog& log, std::string_view message) { log.log("info", std::string(message)); }

std::vector<LogEntry> log_tail(const EventLog& log, size_t count) { return log.tail(count); }

std::vector<LogEntry> log_since(const EventLog& log, uint64_t ts) { return log.since(ts); }

void write_log_entries_json(JsonWriter& writer, const std::vector<LogEntry>& entries)
{
    writer.begin_array();
    for (auto& entry : entries) {
        writer.begin_object();
        writer.field("ts", entry.ts);
        writer.field("level", entry.level);
        writer.field("message", entry.message);
        writer.end_object();
    }
    writer.end_array();
}

}  // namespace trv
