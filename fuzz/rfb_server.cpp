// Whatever a VNC server sends, read by the RFB client through a socket pair: the handshake, then the
// update stream, with every length and size taken from the bytes. Nothing crashes or allocates beyond the
// bounds; the stream ends on its own when the bytes run out.
#include "monitor/rfb.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 200'000)
        return 0;
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return 0;
    int room = 1 << 20;
    ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    ssize_t written = ::write(pair[1], data, size);
    ::shutdown(pair[1], SHUT_WR);
    (void)written;
    timeval timeout { 0, 10'000 };
    ::setsockopt(pair[0], SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    trv::RfbSession session;
    session.socket = trv::Fd(pair[0]);
    if (trv::rfb_handshake(session).ok()) {
        std::atomic<bool> stop { false };
        trv::FrameSlot slot;
        trv::RfbCapture job { .stop = &stop, .frame_slot = &slot, .width = 320, .height = 240, .fps = 60 };
        job.timings.error_pause = std::chrono::milliseconds(0);
        (void)trv::rfb_stream(session, job);
    }
    ::close(pair[1]);
    return 0;
}
