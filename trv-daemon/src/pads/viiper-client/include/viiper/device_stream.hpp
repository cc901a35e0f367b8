// One virtual device's open stream: input reports go out, output reports (rumble) come back on a reader
// thread. The owner's thread sends, registers the reader and closes; the reader thread only reads, and
// closing shuts the socket down (taking no reader lock) and joins the reader before releasing anything.
#pragma once

#include "trv/config_enums.hpp"
#include "trv/result.hpp"
#include "viiper/session.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace viiper {

using OutputHandler = std::function<void(std::span<const uint8_t> report)>;
// Called once, on the reader thread, when the stream ends while its owner has not closed it: the server
// closed it (empty text) or a read failed (the failure's text). The device is gone from this stream.
using StreamEndHandler = std::function<void(const std::string& failure)>;

class DeviceStream {
public:
    explicit DeviceStream(ViiperConnection connection) : m_connection(std::move(connection)) {}
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    ViiperConnection& connection() { return m_connection; }
    bool has_output_reader() const { return m_reader.joinable(); }
    // Set by close() before the socket is shut down: the reader's end is then the owner's doing.
    const std::atomic<bool>& closing() const { return m_closing; }
    void start_output_reader(std::thread reader) { m_reader = std::move(reader); }
    // Shuts the socket down, waits for the output reader and releases the connection; idempotent.
    void close();

private:
    ViiperConnection m_connection;
    std::thread m_reader;
    std::atomic<bool> m_closing { false };
    bool m_closed = false;
};

// Writes "bus/{bus}/{dev}" and a NUL in one write, then hands the open connection over (no reply comes).
// From then on sends are limited to 1 s each and reads wait without limit.
trv::Result<std::unique_ptr<DeviceStream>> open_device_stream(
    const ViiperClient& client, uint32_t bus_id, std::string_view dev_id);

trv::Result<void> send_report(DeviceStream& stream, std::span<const uint8_t> report);
// Starts the reader that calls `handler` once per whole output report of the kind's size, on its own
// thread, until the stream ends or a read fails; then `on_end` unless the owner closed the stream.
trv::Result<void> on_output(DeviceStream& stream, trv::PadKind kind, OutputHandler handler, StreamEndHandler on_end = {});
void drop_device_stream(std::unique_ptr<DeviceStream> stream);

// Cuts fixed-size reports out of bytes that arrive in arbitrary pieces.
class ReportCutter {
public:
    explicit ReportCutter(size_t report_size) : m_report_size(report_size) { m_partial.reserve(report_size); }

    template<typename Handler>
    void feed(std::span<const uint8_t> bytes, Handler&& handler)
    {
        while (!bytes.empty()) {
            if (m_partial.empty() && bytes.size() >= m_report_size) {
                handler(bytes.first(m_report_size));
                bytes = bytes.subspan(m_report_size);
                continue;
            }
            size_t take = std::min(m_report_size - m_partial.size(), bytes.size());
            m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(take));
            bytes = bytes.subspan(take);
            if (m_partial.size() == m_report_size) {
                handler(std::span<const uint8_t>(m_partial));
                m_partial.clear();
            }
        }
    }

private:
    size_t m_report_size;
    std::vector<uint8_t> m_partial;
};

}  // namespace viiper
