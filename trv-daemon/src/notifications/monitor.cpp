/*
 * Runs dbus-monitor as a child process and stores the Notify calls it prints. The detached thread
 * loops in dbus_monitor_thread: it sleeps while recording is off, otherwise it does one run and
 * waits a growing delay before the next. Within a run, read_calls passes lines from LineReader to
 * MonitorParser, and each finished call goes through notification_from_monitor into the store. The
 * stop signal is part of the waits, so the thread can end between calls as well as during a delay.
 */
#include "notifications/monitor.hpp"

#include "notifications/markup.hpp"
#include "trv/paths.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"
#include "trv/wake.hpp"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view k_backend_label = "D-Bus · наблюдение";
// How long read errors or lines of invalid UTF-8 may go on after the last good line before
// read_calls gives up the run.
constexpr auto k_read_error_grace = std::chrono::seconds(60);
// dbus-monitor prints a message at once, so a pause this long means the call being read is complete.
constexpr std::chrono::milliseconds k_call_pause { 250 };

bool notifications_enabled(NotificationStore& store)
{
    std::lock_guard lock(store.mutex);
    return store.enabled;
}

// Lines of the child's output, read through an 8 KiB buffer.
class LineReader {
public:
    // Borrows the descriptor and the stop signal: it does not close the one, and both must outlive
    // the reader.
    LineReader(int fd, const StopSignal& stop) : m_fd(fd), m_stop(stop) { }
    enum class Status { Line, Idle, End, Error };
    // Idle: `pause` passed without output (never, when there is none), or the stop was asked for.
    Status next(std::string& line, std::optional<std::chrono::milliseconds> pause)
    {
        for (;;) {
            // Lines already buffered are served before any wait. Polling first could block while a
            // complete line sits in the buffer, because one read may bring several.
            if (size_t end = m_buffer.find('\n'); end != std::string::npos) {
                line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return Status::Line;
            }
            pollfd fd { m_fd, POLLIN, 0 };
            if (wait_or_stop(m_stop, { &fd, 1 }, pause) != Woken::Ready)
                return Status::Idle;
            char chunk[8192];
            ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            if (n < 0)
                return errno == EINTR || errno == EAGAIN ? Status::Idle : Status::Error;
            if (n == 0) {
                // Output that ends without a line feed is first returned as a last line; the
                // buffer is then empty, so the following call reports End.
                if (m_buffer.empty())
                    return Status::End;
                line = std::exchange(m_buffer, {});
                return Status::Line;
            }
            m_buffer.append(chunk, static_cast<size_t>(n));
        }
    }

private:
    int m_fd;
    const StopSignal& m_stop;
    std::string m_buffer;
};

void read_calls(const StopSignal& stop, NotificationStore& store, int fd)
{
    LineReader reader(fd, stop);
    MonitorParser parser;
    auto last_line = Clock::now();
    std::string line;
    while (!stop.requested()) {
        // Only a call being read has a pause to time; between calls the thread sleeps until output comes.
        auto status = reader.next(line, parser.collecting() ? std::optional(k_call_pause) : std::nullopt);
        if (status == LineReader::Status::End)
            break;
        if (status == LineReader::Status::Idle) {
            // Waiting for the next message would hold the newest notification back until another one arrives.
            if (auto finished = parser.finish())
                notification_from_monitor(store, *finished);
            continue;
        }
        // A bad line is skipped without ending the call being read. The short sleep keeps a
        // lasting error from spinning the loop, and last_line stays untouched so that the grace
        // period runs on.
        if (status == LineReader::Status::Error || !is_valid_utf8(line)) {
            if (Clock::now() - last_line > k_read_error_grace)
                break;
            stop.sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        last_line = Clock::now();
        if (auto finished = parser.feed(line))
            notification_from_monitor(store, *finished);
    }
    // Reached on a stop, at the end of the output or after lasting errors; a call still being
    // collected is stored with what it has so far.
    if (auto finished = parser.finish())
        notification_from_monitor(store, *finished);
}

// One dbus-monitor run; false when it could not be started.
bool run_monitor(const StopSignal& stop, NotificationStore& store)
{
    auto child = spawn({ .program = "dbus-monitor", .args = { "--session", "interface='org.freedesktop.Notifications'" },
        .in = Stdio::Inherit, .out = Stdio::Pipe, .err = Stdio::Null });
    if (!child.ok()) {
        {
            std::lock_guard lock(store.mutex);
            store.status.error = child.error();
        }
        store.log->log("warn", log_text(child.error()));
        return false;
    }
    {
        std::lock_guard lock(store.mutex);
        // Replacing the whole status also clears the error of an earlier failed start.
        // watcher_running changes under the same lock because set_notifications_recording derives
        // `listening` from it.
        store.status = { .backend = std::string(k_backend_label), .error = "", .listening = true };
        store.watcher_running.store(true);
    }
    read_calls(stop, store, child->stdout_fd());
    // read_calls may return while the child still runs, after a stop or lasting errors, so the
    // child is ended and reaped here before the status says that listening is over.
    child->kill_and_reap();
    std::lock_guard lock(store.mutex);
    store.status.listening = false;
    store.watcher_running.store(false);
    return true;
}

}  // namespace

void start_notification_listener(std::shared_ptr<NotificationStore> store, std::shared_ptr<const StopSignal> stop)
{
    // The lambda holds copies of both shared pointers, which keeps the objects alive for the
    // thread although it works on plain references.
    spawn_detached("trv-notif-watch", ThreadRequired::No, [store, stop] { dbus_monitor_thread(*stop, *store); });
}

void dbus_monitor_thread(const StopSignal& stop, NotificationStore& store)
{
    unsigned delay_s = 2;
    while (!stop.requested()) {
        if (!notifications_enabled(store)) {
            // Nothing to start while recording is off: sleep until it is switched.
            pollfd switched { store.recording_switched.fd(), POLLIN, 0 };
            // The event is cleared before the flag is read again at the top of the loop, so a
            // switch made in between is not lost. An event left from an earlier switch only costs
            // one more round.
            if (wait_or_stop(stop, { &switched, 1 }) == Woken::Ready)
                store.recording_switched.clear();
            continue;
        }
        // A failed start and an ended run are treated alike: both wait, and the delay is not reset
        // after a long run.
        run_monitor(stop, store);
        if (stop.sleep_for(std::chrono::seconds(delay_s)))
            break;
        delay_s = next_monitor_delay(delay_s);
    }
}

void notification_from_monitor(NotificationStore& store, const MonitoredNotify& call)
{
    // The first four strings are read below as app, icon, summary and body, in that order; with
    // fewer, the indexes would run past the end.
    if (call.strings.size() < 4)
        return;
    // Escapes are resolved before markup. The other way round, a backslash that comes from "&#92;"
    // would be taken for the start of an escape.
    std::string summary = strip_markup(unescape_monitor_string(call.strings[2]));
    std::string body = strip_markup(unescape_monitor_string(call.strings[3]));
    // Tested after stripping, so a call whose texts hold nothing but dropped tags is not stored.
    if (trim(summary).empty() && trim(body).empty())
        return;
    std::string app = unescape_monitor_string(call.strings[0]);
    auto capped = [](std::string text) { return std::string(utf8_prefix(text, k_notification_text_limit)); };
    notification_add(store,
        Notification {
            .id = call.id,
            .app = trim(app).empty() ? std::string("Система") : capped(std::move(app)),
            .summary = capped(std::move(summary)),
            .body = capped(std::move(body)),
            .icon = capped(unescape_monitor_string(call.strings[1])),
            .urgency = call.urgency,
            .ts = now_ms(),
            .has_actions = call.strings.size() > 4,
        });
}

}  // namespace trv
