// Feeds outside bytes to the VIIPER client's readers. The first input byte picks the target:
//   even: a reply as a server sends it (read to the end, UTF-8 check, status prefix, every record parser);
//   odd:  keyed frames under a fixed session key, each opened plaintext also cut into output reports.
// Bytes travel through a local socket pair so that the real reading code runs.
#include "viiper/device_stream.hpp"
#include "viiper/requests.hpp"
#include "viiper/session.hpp"

#include <cstddef>
#include <cstdint>
#include <sys/socket.h>

namespace {

// Larger inputs would not fit the socket buffer before the reading starts.
constexpr size_t k_max_input = 64 * 1024;

void parse_as_every_record(std::string_view text)
{
    (void)viiper::parse_problem_json(text);
    (void)viiper::parse_ping_response(text);
    (void)viiper::parse_bus_create_response(text);
    (void)viiper::parse_device(text);
    (void)viiper::parse_device_remove_response(text);
}

void read_reply(viiper::Fd socket)
{
    viiper::ViiperConnection connection(std::move(socket), std::nullopt);
    auto text = viiper::read_reply(connection);
    if (text.ok())
        parse_as_every_record(*text);
}

void read_frames(viiper::Fd socket, uint8_t report_size)
{
    viiper::SecretKey key;
    for (size_t i = 0; i < key.bytes.size(); ++i)
        key.bytes[i] = static_cast<uint8_t>(i);
    viiper::SessionReader reader(key, std::move(socket));
    viiper::ReportCutter cutter(report_size % 40 + 1);
    uint8_t buffer[8192];
    for (;;) {
        auto count = viiper::open_frame(reader, buffer, sizeof buffer, std::nullopt);
        if (!count.ok() || *count == 0)
            return;
        cutter.feed(std::span<const uint8_t>(buffer, *count), [](std::span<const uint8_t>) {});
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > k_max_input)
        return 0;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return 0;
    viiper::Fd ours(fds[0]);
    viiper::Fd theirs(fds[1]);
    if (send(theirs.get(), data + 1, size - 1, MSG_NOSIGNAL) != static_cast<ssize_t>(size - 1))
        return 0;
    theirs.reset();
    if (data[0] % 2 == 0)
        read_reply(std::move(ours));
    else
        read_frames(std::move(ours), data[0] >> 1);
    return 0;
}
