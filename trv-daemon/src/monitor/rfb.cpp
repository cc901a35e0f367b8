/*
 * Speaks the client side of RFB over one blocking TCP socket and turns the server's screen updates
 * into published JPEG frames. A capture connects with retries, runs the handshake in the
 * protocol's fixed order, asks for one full picture and then loops: read messages until an update
 * gives pixels, ask for the next update, encode, publish. Pixels gather in one FrameBuffer kept
 * for the whole connection, because incremental updates carry just the changed parts. Failures
 * travel as Result values, while a stop request ends the capture with success.
 */
#include "monitor/rfb.hpp"

#include "monitor/capture_pacing.hpp"
#include "monitor/lib/frame_image.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace trv {

namespace {

constexpr size_t k_max_server_text = 4096;
constexpr int32_t k_encoding_raw = 0;
constexpr int32_t k_encoding_desktop_size = -223;
// Failed cycles in a row that rfb_stream rides out; the ninth ends the stream.
constexpr size_t k_max_cycle_errors = 8;

// The four bytes per pixel in read_raw_rectangle and the Bgrx view in run_cycle hold for the
// format asked for here, so they must change together.
const uint8_t k_set_pixel_format[20] = { 0, 0, 0, 0, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0 };
const uint8_t k_set_encodings[8] = { 2, 0, 0, 1, 0, 0, 0, 0 };

// Loops because recv may hand over less than asked: 12 bytes can come as 5 and then 7. A close by
// the server is an error even before the first byte, and so is a receive timeout set by rfb_open;
// an interrupting signal is retried. A size of 0 succeeds without touching the socket.
Result<void> read_exact(int fd, void* buffer, size_t size)
{
    auto* out = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t got = ::recv(fd, out, size, 0);
        if (got == 0)
            return make_error("соединение закрыто");
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return make_error(system_error_text(errno));
        }
        out += got;
        size -= static_cast<size_t>(got);
    }
    return {};
}

Result<void> write_all(int fd, const void* data, size_t size)
{
    const auto* in = static_cast<const uint8_t*>(data);
    while (size > 0) {
        // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE,
        // which by default ends the whole process; with it, send fails and the error is returned.
        ssize_t sent = ::send(fd, in, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return make_error(system_error_text(errno));
        }
        in += sent;
        size -= static_cast<size_t>(sent);
    }
    return {};
}

// Reads and drops `size` bytes, so the stream stays in step with the server.
Result<void> discard(int fd, uint64_t size)
{
    uint8_t scratch[8192];
    while (size > 0) {
        // The minimum is taken in 64 bits, so a large size is not cut before the comparison. 20000
        // bytes go in steps of 8192, 8192 and 3616.
        size_t step = static_cast<size_t>(std::min<uint64_t>(size, sizeof scratch));
        TRY_VOID(read_exact(fd, scratch, step));
        size -= step;
    }
    return {};
}

// RFB sends its numbers big-endian; building them byte by byte works on any host order and
// alignment. The bytes 5 and 0 give 5 * 256 + 0 = 1280.
uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

Result<uint32_t> read_u32(int fd)
{
    uint8_t bytes[4];
    TRY_VOID(read_exact(fd, bytes, 4));
    return be32(bytes);
}

// A length-prefixed text: all of it is read, the first 4096 bytes are kept.
Result<std::string> read_text(int fd)
{
    uint32_t length = TRY(read_u32(fd));
    std::string text(std::min<size_t>(length, k_max_server_text), '\0');
    TRY_VOID(read_exact(fd, text.data(), text.size()));
    // For a length of 10000 this drops the 5904 bytes that were not kept; left unread, they would
    // be taken for the start of the next message.
    TRY_VOID(discard(fd, length - text.size()));
    return utf8_lossy(text);
}

std::string type_list(const std::vector<uint8_t>& types)
{
    std::string text = "[";
    for (size_t i = 0; i < types.size(); ++i)
        text += (i ? ", " : "") + std::to_string(types[i]);
    return text + "]";
}

const char* k_password_text = "Krfb требует VNC-пароль. Отключите пароль у krfb-virtualmonitor.";

// The server's version decides the answer: 3.8 unless it names minor 7 or below.
int negotiate_version(std::string_view server)
{
    std::string text = trim_copy(server);
    if (!text.starts_with("RFB "))
        return 8;
    auto pieces = std::string_view(text).substr(4);
    size_t dot = pieces.find('.');
    if (dot == std::string_view::npos)
        return 8;
    // Takes the digits between the first dot and a possible second one: "RFB 003.889" gives "889",
    // which is 8 or more and so is answered with 3.8. Text that does not parse as a number is
    // answered the same way.
    std::string_view minor_text = pieces.substr(dot + 1);
    minor_text = minor_text.substr(0, minor_text.find('.'));
    auto minor = parse_unsigned_decimal(minor_text);
    if (!minor || *minor >= 8)
        return 8;
    return *minor == 7 ? 7 : 3;
}

// In 3.3 the server dictates one type as a 32-bit number; from 3.7 on it offers a list of bytes
// and the client picks. Type 1 (None) is the one accepted, and type 2 gets its own message about
// the password. A zero type or an empty list means refusal, followed by the server's reason.
Result<void> negotiate_security(int fd, int minor)
{
    if (minor == 3) {
        uint32_t type = TRY(read_u32(fd));
        if (type == 1)
            return {};
        if (type == 0)
            return make_error("RFB отклонил подключение: " + TRY(read_text(fd)));
        if (type == 2)
            return make_error(k_password_text);
        return make_error("RFB: неподдерживаемые типы безопасности [" + std::to_string(type) + "]");
    }
    uint8_t count = 0;
    TRY_VOID(read_exact(fd, &count, 1));
    if (count == 0)
        return make_error("RFB отклонил подключение: " + TRY(read_text(fd)));
    std::vector<uint8_t> types(count);
    TRY_VOID(read_exact(fd, types.data(), types.size()));
    auto offers = [&](uint8_t t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    if (!offers(1))
        return make_error(offers(2) ? std::string(k_password_text) : "RFB: неподдерживаемые типы безопасности " + type_list(types));
    uint8_t none = 1;
    TRY_VOID(write_all(fd, &none, 1));
    // Version 3.8 sends a result word even for None, while 3.7 goes straight on. Reading it under
    // 3.7 would wait for bytes that never come; skipping it under 3.8 would shift all later reads
    // by four bytes.
    if (minor == 8 && TRY(read_u32(fd)) != 0)
        return make_error("RFB: ошибка аутентификации");
    return {};
}

}  // namespace

// Each side waits for the other's previous message, so the order of reads and writes here is
// fixed. The session's size and name are filled on the way and may be set even when a later step
// fails.
Result<void> rfb_handshake(RfbSession& session)
{
    int fd = session.socket.get();
    char version[12];
    TRY_VOID(read_exact(fd, version, sizeof version));
    int minor = negotiate_version(utf8_lossy(std::string_view(version, sizeof version)));
    std::string answer = minor == 8 ? "RFB 003.008\n" : minor == 7 ? "RFB 003.007\n" : "RFB 003.003\n";
    TRY_VOID(write_all(fd, answer.data(), answer.size()));
    TRY_VOID(negotiate_security(fd, minor));
    // A nonzero byte asks the server to leave other connected clients on.
    uint8_t shared = 1;
    TRY_VOID(write_all(fd, &shared, 1));
    // Covers width, height and the server's own pixel format, which is ignored because ours is set
    // below. The name's length comes right after these 20 bytes and is read by read_text.
    uint8_t init[20];
    TRY_VOID(read_exact(fd, init, sizeof init));
    session.width = be16(init);
    session.height = be16(init + 2);
    session.name = TRY(read_text(fd));
    // Checked before any pixel memory is taken: at the limit a frame buffer needs 8192 * 8192 * 4
    // bytes, which is 256 MiB.
    if (session.width > k_max_rfb_side || session.height > k_max_rfb_side)
        return make_error("RFB: экран " + std::to_string(session.width) + "x" + std::to_string(session.height) + " больше 8192 точек");
    TRY_VOID(write_all(fd, k_set_pixel_format, sizeof k_set_pixel_format));
    return write_all(fd, k_set_encodings, sizeof k_set_encodings);
}

Result<RfbSession> rfb_open(const std::string& host, uint16_t port, std::chrono::milliseconds receive_timeout)
{
    std::string address = host + ":" + std::to_string(port);
    sockaddr_in peer {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    // inet_pton takes a dotted IPv4 address and does no name lookup, so a host such as "localhost"
    // ends here.
    if (::inet_pton(AF_INET, host.c_str(), &peer.sin_addr) != 1)
        return make_error("RFB " + address + ": could not resolve to any addresses");
    RfbSession session;
    session.socket = Fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int fd = session.socket.get();
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0)
        return make_error("RFB " + address + ": " + system_error_text(errno));
    int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000. The limit
    // keeps a silent server from blocking a read forever, which also gives rfb_stream the chance
    // to see the stop flag.
    timeval timeout { .tv_sec = receive_timeout.count() / 1000, .tv_usec = (receive_timeout.count() % 1000) * 1000 };
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0
        || ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0)
        return make_error("RFB " + address + ": " + system_error_text(errno));
    TRY_VOID(rfb_handshake(session));
    return session;
}

Result<void> rfb_request_update(RfbSession& session, bool incremental)
{
    // The area starts at 0,0 and the size goes high byte first: a width of 1280 is sent as 5, 0
    // and a height of 800 as 3, 32. Both fit 16 bits because they were read from 16-bit fields.
    uint8_t request[10] = { 3, uint8_t(incremental ? 1 : 0), 0, 0, 0, 0, uint8_t(session.width >> 8), uint8_t(session.width),
        uint8_t(session.height >> 8), uint8_t(session.height) };
    return write_all(session.socket.get(), request, sizeof request);
}

namespace {

// How a cycle ended decides what rfb_stream does: Frame clears the error count, CycleError is
// counted and tolerated for a while, Stopped ends with success and RequestFailed ends the stream
// at once.
enum class CycleEnd { Frame, Stopped, CycleError, RequestFailed };

struct CycleResult {
    CycleEnd end;
    std::string error;
};

// The frame buffer of one connection, kept as B,G,R,X rows as the pixel format delivers them.
struct FrameBuffer {
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> row;
    // Set when the first Raw rectangle arrives; until then there is no picture to encode.
    bool allocated = false;
};

Result<void> read_raw_rectangle(int fd, const RfbSession& session, FrameBuffer& fb, const uint8_t* header)
{
    uint32_t x = be16(header), y = be16(header + 2), w = be16(header + 4), h = be16(header + 6);
    if (!fb.allocated) {
        // Zero-filled, so parts the server has not sent yet have defined contents.
        fb.pixels.assign(size_t { session.width } * session.height * 4, 0);
        fb.allocated = true;
    }
    fb.row.resize(size_t { w } * 4);
    for (uint32_t r = 0; r < h; ++r) {
        // The row is read in full before any clipping, because its bytes are in the stream even
        // when they fall outside the screen.
        TRY_VOID(read_exact(fd, fb.row.data(), fb.row.size()));
        if (y + r >= session.height || x >= session.width)
            continue;
        // Clips to the right edge: on a 1280 wide screen, x = 1200 and w = 200 copy 80 columns.
        // The check above keeps session.width - x from wrapping below zero.
        size_t columns = std::min(w, session.width - x);
        std::copy_n(fb.row.data(), columns * 4, fb.pixels.data() + ((size_t { y } + r) * session.width + x) * 4);
    }
    return {};
}

// Expects the type byte to be consumed already. True means the update held at least one rectangle,
// not that pixels came, which is why run_cycle also looks at fb.allocated.
Result<bool> read_update(int fd, const RfbSession& session, FrameBuffer& fb)
{
    uint8_t head[3];
    TRY_VOID(read_exact(fd, head, 3));
    uint16_t count = be16(head + 1);
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t rect[12];
        TRY_VOID(read_exact(fd, rect, sizeof rect));
        auto encoding = static_cast<int32_t>(be32(rect + 8));
        // This rectangle is a header without pixel data, so there is nothing to skip; the session
        // keeps the size from the handshake.
        if (encoding == k_encoding_desktop_size)
            continue;
        if (encoding != k_encoding_raw)
            return make_error("RFB: неподдерживаемое кодирование " + std::to_string(encoding));
        TRY_VOID(read_raw_rectangle(fd, session, fb, rect));
    }
    return count > 0;
}

// Consumes the body of a message that carries no picture. A colour map has 6 bytes per entry, so
// 256 entries drop 1536 bytes; a bell has no body. An unknown type is an error because its length
// cannot be known.
Result<void> read_other_message(int fd, uint8_t type)
{
    if (type == 1) {
        uint8_t head[5];
        TRY_VOID(read_exact(fd, head, sizeof head));
        return discard(fd, uint64_t { be16(head + 3) } * 6);
    }
    if (type == 2)
        return {};
    if (type == 3) {
        uint8_t head[7];
        TRY_VOID(read_exact(fd, head, sizeof head));
        return discard(fd, be32(head + 3));
    }
    return make_error("RFB: неизвестное сообщение " + std::to_string(type));
}

// Reads messages until an update gave a frame, asks for the next one and publishes the frame; the stop
// flag is looked at after every message, so a server sending only bells or cut text cannot hold the thread.
// The next update is asked for before this one is encoded, so the server gathers and sends it meanwhile.
// One update is in flight at a time and the server folds every change since the request into it: a slow
// encode costs the frames in between, never a queue of old ones. Nothing reads the socket during the
// encode, so the next update cannot overwrite the frame buffer under it.
CycleResult run_cycle(RfbSession& session, FrameBuffer& fb, JpegEncoder& encoder, const RfbCapture& job)
{
    int fd = session.socket.get();
    for (;;) {
        uint8_t type = 0;
        if (auto read = read_exact(fd, &type, 1); !read.ok())
            return { CycleEnd::CycleError, read.error() };
        if (type == 0) {
            auto update = read_update(fd, session, fb);
            if (!update.ok())
                return { CycleEnd::CycleError, update.error() };
            if (*update && fb.allocated) {
                if (auto asked = rfb_request_update(session, true); !asked.ok())
                    return { CycleEnd::RequestFailed, asked.error() };
                ImageView view { fb.pixels.data(), session.width, session.height, size_t { session.width } * 4, PixelFormat::Bgrx };
                // A failed encode publishes nothing and still counts as a frame: the connection is
                // in order and the next update is already asked for.
                if (auto jpeg = encoder.encode(view, job.width, job.height, job.quality); jpeg.ok())
                    publish_frame(*job.frame_slot, std::move(jpeg).value(), job.width, job.height);
                return { CycleEnd::Frame, {} };
            }
        } else if (auto other = read_other_message(fd, type); !other.ok()) {
            return { CycleEnd::CycleError, other.error() };
        }
        if (job.stop->load())
            return { CycleEnd::Stopped, {} };
    }
}

// Tries at least once, since the deadline is looked at after a failed attempt. On a stop,
// `stopped` is set and the returned error is an empty placeholder, so the caller must test the
// flag first.
Result<RfbSession> connect_until_deadline(const RfbCapture& job, bool& stopped)
{
    auto deadline = std::chrono::steady_clock::now() + job.timings.connect_deadline;
    for (;;) {
        if (job.stop->load()) {
            stopped = true;
            return make_error("");
        }
        auto session = rfb_open(job.host, job.port, job.timings.receive_timeout);
        if (session.ok())
            return session;
        if (std::chrono::steady_clock::now() >= deadline)
            return make_error("Krfb не отвечает на " + job.host + ":" + std::to_string(job.port) + ": " + session.error());
        std::this_thread::sleep_for(job.timings.connect_retry);
    }
}

}  // namespace

// A stop while still connecting is a normal end, not a failure to report.
Result<void> rfb_capture(const RfbCapture& job)
{
    bool stopped = false;
    auto opened = connect_until_deadline(job, stopped);
    if (stopped)
        return {};
    RfbSession session = TRY(std::move(opened));
    return rfb_stream(session, job);
}

Result<void> rfb_stream(RfbSession& session, const RfbCapture& job)
{
    // The first request is not incremental: the buffer starts empty and needs the whole screen
    // once before changes can be laid over it.
    TRY_VOID(rfb_request_update(session, false));
    FrameBuffer fb;
    JpegEncoder encoder;
    auto interval = frame_interval(job.fps, std::chrono::milliseconds(30));
    size_t errors = 0;
    for (;;) {
        auto cycle_start = std::chrono::steady_clock::now();
        CycleResult cycle = run_cycle(session, fb, encoder, job);
        if (cycle.end == CycleEnd::Stopped)
            return {};
        if (cycle.end == CycleEnd::RequestFailed)
            return make_error(cycle.error);
        if (cycle.end == CycleEnd::CycleError) {
            // Counts failures in a row; a frame resets the count. No new request is sent after a
            // read that timed out, because the earlier one still stands and the server will answer
            // it when something changes.
            if (++errors > k_max_cycle_errors)
                return make_error("RFB: " + cycle.error);
            std::this_thread::sleep_for(job.timings.error_pause);
        } else {
            errors = 0;
        }
        // Measured from the cycle's start, so waiting and encoding use up part of the interval
        // instead of adding to it.
        sleep_rest_of_interval(cycle_start, interval);
        if (job.stop->load())
            return {};
    }
}

}  // namespace trv
