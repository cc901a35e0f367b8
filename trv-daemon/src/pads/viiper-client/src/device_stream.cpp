#include "viiper/device_stream.hpp"

#include "trv/text.hpp"
#include "trv/threads.hpp"
#include "viiper/reports.hpp"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <sys/socket.h>
#include <sys/time.h>
#include <system_error>

namespace viiper {

namespace {

constexpr std::string_view k_problem_prefix = "{\"status\":";
// In plain mode the server drops report bytes that arrive in the same read as the stream request.
constexpr auto k_plain_stream_settle = std::chrono::milliseconds(50);

// Reads blocks of up to 8192 bytes and cuts the kind's reports out of them until the stream ends.
// For an unknown bus or device the server writes a problem line instead and closes: those bytes are the
// stream's failure, never rumble.
std::string read_output_reports(ViiperConnection& connection, size_t report_size, const OutputHandler& handler)
{
    uint8_t buffer[8192];
    ReportCutter cutter(report_size);
    for (bool first = true;; first = false) {
        auto count = read_bytes(connection, buffer, sizeof buffer);
        if (!count.ok())
            return count.error();
        if (*count == 0)
            return {};
        std::string_view head(reinterpret_cast<const char*>(buffer), std::min(*count, k_problem_prefix.size()));
        if (first && k_problem_prefix.starts_with(head))
            return {};
        cutter.feed(std::span<const uint8_t>(buffer, *count), handler);
    }
}

void output_reader(ViiperConnection connection, size_t report_size, const OutputHandler& handler, const StreamEndHandler& on_end,
    const std::atomic<bool>& closing)
{
    trv::set_current_thread_name("trv-pad-output");
    std::string failure = read_output_reports(connection, report_size, handler);
    if (on_end && !closing.load())
        on_end(failure);
}

}  // namespace

DeviceStream::~DeviceStream() { close(); }

void DeviceStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_closing = true;
    m_connection.shutdown();
    if (m_reader.joinable())
        m_reader.join();
    m_connection = ViiperConnection(Fd(), std::nullopt);
}

trv::Result<std::unique_ptr<DeviceStream>> open_device_stream(
    const ViiperClient& client, uint32_t bus_id, std::string_view dev_id)
{
    ViiperConnection connection = TRY(open_connection(client));
    std::string request = "bus/" + std::to_string(bus_id) + "/" + std::string(dev_id);
    request.push_back('\0');
    TRY_VOID(write_bytes(connection, request));
    if (!connection.keyed())
        std::this_thread::sleep_for(k_plain_stream_settle);
    // The output reader shares the socket and waits for rumble until the stream closes, so only sends
    // get a limit, and that one belongs to the socket.
    connection.set_deadline(std::nullopt);
    timeval limit { .tv_sec = 0, .tv_usec = 0 };
    limit.tv_sec = static_cast<time_t>(k_stream_send_limit.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(k_stream_send_limit.count() % 1000 * 1000);
    if (setsockopt(connection.socket(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
        return ViiperError::transport(trv::system_error_text(errno));
    return std::make_unique<DeviceStream>(std::move(connection));
}

trv::Result<void> send_report(DeviceStream& stream, std::span<const uint8_t> report)
{
    return write_bytes(stream.connection(), report);
}

trv::Result<void> on_output(DeviceStream& stream, trv::PadKind kind, OutputHandler handler, StreamEndHandler on_end)
{
    if (stream.has_output_reader())
        return ViiperError::unexpected("Output callback already registered");
    ViiperConnection share = TRY(stream.connection().share());
    try {
        // The stream outlives the reader (closing joins it), so the reader may watch its closing flag.
        stream.start_output_reader(std::thread(output_reader, std::move(share), output_report_size(kind), std::move(handler),
            std::move(on_end), std::cref(stream.closing())));
    } catch (const std::system_error& error) {
        // The stream stays usable and closable without a reader.
        return ViiperError::transport(error.what());
    }
    return {};
}

void drop_device_stream(std::unique_ptr<DeviceStream> stream)
{
    if (stream)
        stream->close();
}

}  // namespace viiper
