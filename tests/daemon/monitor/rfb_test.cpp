/*
 * Drives the RFB (VNC) client against a scripted server on the loopback address. rfb_open performs
 * the handshake and returns the session's size and name. rfb_capture does that too, then asks for
 * updates, decodes them and publishes JPEG frames into a slot until its stop flag is set or it
 * gives up. The server script runs beside the test, so what it records is compared after it has
 * finished, and a helper thread sets the stop flag because rfb_capture blocks its caller.
 */
#include "monitor/rfb.hpp"
#include "fake_rfb.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

using namespace std::chrono_literals;
using test::be16;
using test::be32;

// The 28 bytes the client sends after ServerInit: a 20-byte SetPixelFormat and an 8-byte
// SetEncodings that asks for Raw alone. The lengths are given because the literals contain zero
// bytes, where a plain string would end.
const std::string k_pixel_format_reply = std::string("\0\0\0\0\x20\x18\0\x01\0\xff\0\xff\0\xff\x10\x08\0\0\0\0", 20)
    + std::string("\x02\0\0\x01\0\0\0\0", 8);

std::string server_init(uint16_t w, uint16_t h, std::string_view name = "fake")
{
    // ServerInit is width, height, a 16-byte pixel format, then the name with its length in front.
    // The format can stay zero because the client sets its own.
    return be16(w) + be16(h) + std::string(16, '\0') + be32(uint32_t(name.size())) + std::string(name);
}

TEST(RfbHandshake, AnswersTheServersVersionAndItsSecurityRules)
{
    struct Case {
        const char* name;
        std::string version;
        std::string answer;
        std::string security;  // what the server sends after the client's version
        bool reads_choice;     // 3.7 and 3.8: the client names type 1
        bool sends_result;     // 3.8 only
    };
    // Minor versions 7 and 8 are answered in kind. Others are answered as 3.3, so 004.001 with its
    // minor 1 is too, while an unreadable version is taken as 3.8. In the first case the server
    // offers types 2 and 1, and the client has to pick 1, which needs no password.
    const Case cases[] = {
        { "3.8", "RFB 003.008\n", "RFB 003.008\n", std::string("\x02\x02\x01", 3), true, true },
        { "3.7 reads no result", "RFB 003.007\n", "RFB 003.007\n", std::string("\x01\x01", 2), true, false },
        { "3.3 gets the type as a number", "RFB 003.003\n", "RFB 003.003\n", be32(1), false, false },
        { "3.5 is spoken as 3.3", "RFB 003.005\n", "RFB 003.003\n", be32(1), false, false },
        { "unreadable version", "hello world\n", "RFB 003.008\n", std::string("\x01\x01", 2), true, true },
        { "newer minor", "RFB 004.001\n", "RFB 003.003\n", be32(1), false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled by the server's script, so they are declared outside the block and read after the
        // server is gone.
        std::string answer, choice, after_init;
        {
            test::FakeRfbServer server([&](test::RfbPeer& peer) {
                peer.send(c.version);
                answer = peer.read(12);
                peer.send(c.security);
                if (c.reads_choice)
                    choice = peer.read(1);
                // A 3.7 server sends no result when no authentication is used. A client that
                // waited for one would take the first four bytes of ServerInit for it and misread
                // the size.
                if (c.sends_result)
                    peer.send(be32(0));
                peer.read(1);  // ClientInit
                peer.send(server_init(640, 480, "desk"));
                after_init = peer.read(28);
            });
            auto session = rfb_open("127.0.0.1", server.port(), 2000ms);
            ASSERT_TRUE(session.ok()) << session.error();
            EXPECT_EQ(std::make_tuple(session->width, session->height, session->name), std::make_tuple(640u, 480u, std::string("desk")));
        }  // the server's script has ended
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(choice, c.reads_choice ? std::string("\x01") : "");
        EXPECT_EQ(after_init, k_pixel_format_reply);
    }
}

TEST(RfbHandshake, RefusalsAndBoundsOfTheServersTexts)
{
    struct Case {
        const char* name;
        std::string after_version;  // server bytes after reading the client's version
        std::string error;
    };
    std::string long_reason(10000, 'r');
    // A type count of 0 means refusal, followed by a reason with its length. The 10000-byte reason
    // shows that the server's length does not decide how much text is kept. In the screen case the
    // handshake succeeds, and the size is refused before any picture is asked for.
    const Case cases[] = {
        { "refused with a reason", std::string("\0", 1) + be32(7) + "go away", "RFB отклонил подключение: go away" },
        { "a 10000-byte reason keeps 4096", std::string("\0", 1) + be32(10000) + long_reason,
            "RFB отклонил подключение: " + std::string(4096, 'r') },
        { "password only", std::string("\x01\x02", 2), "Krfb требует VNC-пароль. Отключите пароль у krfb-virtualmonitor." },
        { "unknown types", std::string("\x02\x10\x11", 3), "RFB: неподдерживаемые типы безопасности [16, 17]" },
        { "authentication failed", std::string("\x01\x01", 2) + be32(1), "RFB: ошибка аутентификации" },
        { "a huge screen is refused", std::string("\x01\x01", 2) + be32(0) + server_init(65535, 65535),
            "RFB: экран 65535x65535 больше 8192 точек" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeRfbServer server([&](test::RfbPeer& peer) {
            peer.send("RFB 003.008\n");
            peer.read(12);
            peer.send(c.after_version);
            // Asks for far more than the client sends, so the script stays alive for up to 500 ms
            // while the client reads the answer.
            peer.read(1 << 20, 500);
        });
        auto session = rfb_open("127.0.0.1", server.port(), 2000ms);
        ASSERT_FALSE(session.ok());
        EXPECT_EQ(session.error(), c.error);
    }
}

struct Capture {
    std::atomic<bool> stop { false };
    FrameSlot slot;
    RfbCapture job;
    explicit Capture(uint16_t port)
    {
        // The job holds pointers to stop and slot in this same object, so a Capture must stay
        // where it was built and outlive the capture run.
        job.port = port;
        job.stop = &stop;
        job.frame_slot = &slot;
        job.width = 320;
        job.height = 240;
        job.fps = 60;
        // Short times keep the failure tests quick. Nine receive timeouts take about 9 * 300 ms =
        // 2.7 s, and connecting is given up after one second.
        job.timings = { .connect_deadline = 1000ms, .connect_retry = 100ms, .receive_timeout = 300ms, .error_pause = 10ms };
    }
};

TEST(RfbCapture, PublishesUpdatesAndStaysInStepWithTheServer)
{
    std::vector<std::string> requests;
    bool quiet_after_empty_update = false;
    // Declared outside the block to outlive the server, but built inside it, since the port is
    // known just then.
    std::unique_ptr<Capture> capture;
    {
        test::FakeRfbServer server([&](test::RfbPeer& peer) {
            // The 9000-byte name has to be read in full, or its rest would be taken for messages.
            test::serve_handshake(peer, 64, 48, std::string(9000, 'n'));
            requests.push_back(peer.read(10));
            // Messages the client must read whole and pass over before the picture.
            peer.send(std::string("\x03\0\0\0", 4) + be32(2 << 20) + std::string(2 << 20, 'c'));
            // A colour map message with two entries of 6 bytes, hence 12 bytes of data. The bell
            // after it is a single byte with no data.
            peer.send(std::string("\x01\0", 2) + be16(0) + be16(2) + std::string(12, 'm'));
            peer.send(std::string("\x02", 1));
            peer.send(std::string("\0\0", 2) + be16(0));
            // The 200 ms wait is shorter than the client's receive timeout of 300 ms, so a timeout
            // cannot disturb the check.
            quiet_after_empty_update = peer.quiet(200);
            // A DesktopSize rectangle, then a rectangle reaching past the frame buffer, clipped.
            std::string update = std::string("\0\0", 2) + be16(2) + be16(0) + be16(0) + be16(4000) + be16(4000) + be32(uint32_t(-223));
            // The first four bytes are dropped because the header with a count of two rectangles
            // is already in place. At 60,40 on a 64x48 screen, 4 by 8 pixels of this 10x10
            // rectangle are inside. All 10x10 must still be read to keep the stream in step.
            update += test::raw_update(60, 40, 10, 10, 255, 0, 0).substr(4);
            peer.send(update);
            requests.push_back(peer.read(10));
            peer.send(test::raw_update(0, 0, 64, 48, 0, 255, 0));
            requests.push_back(peer.read(10));
            peer.read(1, 3000);  // until the client goes
        });
        capture = std::make_unique<Capture>(server.port());
        std::thread stopper([&] {
            // Gives up after about 3 s and sets the flag anyway, so a missing frame shows as a
            // failed count and not as a hang.
            for (int i = 0; i < 300 && capture->slot.frames.load() < 2; ++i)
                std::this_thread::sleep_for(10ms);
            capture->stop = true;
        });
        auto ended = rfb_capture(capture->job);
        stopper.join();
        EXPECT_TRUE(ended.ok()) << ended.error();
        // One frame for each update with rectangles. The passed-over messages and the empty update
        // publish nothing.
        EXPECT_EQ(capture->slot.frames.load(), 2u);
    }  // the server's script has ended
    EXPECT_TRUE(quiet_after_empty_update) << "an update without rectangles asks for nothing";
    ASSERT_EQ(requests.size(), 3u);
    // The second byte is the incremental flag: 0 asks for the full picture first, and 1 in the
    // next request asks for changes. The size is still 64x48 there, so the 4000x4000 of the
    // DesktopSize rectangle was not taken over.
    EXPECT_EQ(requests[0], std::string("\x03\0\0\0\0\0", 6) + be16(64) + be16(48));
    EXPECT_EQ(requests[1], std::string("\x03\x01\0\0\0\0", 6) + be16(64) + be16(48));
    EXPECT_TRUE(capture->slot.frame.jpeg.starts_with("\xFF\xD8"));
    // The frame has the size the job asked for, not the server's 64.
    EXPECT_EQ(capture->slot.frame.width, 320u);
}

TEST(RfbCapture, AsksForTheNextUpdateBeforePublishingTheFrame)
{
    // The server holds the frame slot's lock while it waits for the next request: a client that encodes
    // and publishes before asking waits on that lock and asks only after the server gave up.
    Capture capture(0);
    std::string next_request;
    uint64_t published_when_asked = 0;
    // The script uses capture, so capture is declared first, with port 0, and gets the real port
    // once the server exists. Being destroyed in reverse order, the server goes before the capture
    // it refers to.
    test::FakeRfbServer server([&](test::RfbPeer& peer) {
        test::serve_handshake(peer, 64, 48);
        peer.read(10);
        {
            std::lock_guard slot_held(capture.slot.mutex);
            peer.send(test::raw_update(0, 0, 64, 48, 0, 0, 255));
            next_request = peer.read(10, 2000);
            // Read while the lock is still held. After the lock is released the frame may be
            // published at any moment.
            published_when_asked = capture.slot.frames.load();
        }
        peer.read(1, 3000);  // until the client goes
    });
    capture.job.port = server.port();
    std::thread stopper([&] {
        // Waits up to 5 s, longer than the 2 s the script may hold the lock, so a late client
        // still publishes and the failure shows in the request and not in the count.
        for (int i = 0; i < 500 && capture.slot.frames.load() < 1; ++i)
            std::this_thread::sleep_for(10ms);
        capture.stop = true;
    });
    auto ended = rfb_capture(capture.job);
    stopper.join();
    EXPECT_TRUE(ended.ok()) << ended.error();
    EXPECT_EQ(next_request, std::string("\x03\x01\0\0\0\0", 6) + be16(64) + be16(48));
    EXPECT_EQ(published_when_asked, 0u) << "the request went out while the frame was still being handled";
    EXPECT_EQ(capture.slot.frames.load(), 1u);
}

TEST(RfbCapture, StopIsSeenWhileTheServerSendsOnlyBells)
{
    test::FakeRfbServer server([&](test::RfbPeer& peer) {
        test::serve_handshake(peer, 64, 48);
        peer.read(10);
        // A bell about once per millisecond means the 300 ms receive timeout does not come to the
        // client's aid, so the flag has to be looked at between messages. The loop ends early once
        // the client sends something or goes.
        for (int i = 0; i < 2000 && peer.quiet(1); ++i)
            peer.send(std::string("\x02", 1));
    });
    Capture capture(server.port());
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        capture.stop = true;
    });
    auto start = std::chrono::steady_clock::now();
    auto ended = rfb_capture(capture.job);
    stopper.join();
    EXPECT_TRUE(ended.ok());
    // The flag is set after 200 ms, and the bells last for about 2 s or longer. A client that
    // notices the flag just when the server falls silent would miss this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

TEST(RfbCapture, FailuresEndTheMethodWithTheirTexts)
{
    struct Case {
        const char* name;
        std::function<void(test::RfbPeer&)> after_request;
        std::string error;
    };
    // An outer prefix is put before the client's own message, which explains the doubled RFB in
    // two of the texts. The silent script waits 5 s, longer than the nine timeouts of 300 ms.
    const Case cases[] = {
        { "silence: nine timeouts", [](test::RfbPeer& peer) { peer.read(1, 5000); }, "RFB: Resource temporarily unavailable" },
        { "unknown message", [](test::RfbPeer& peer) {
             // One bad message is tolerated, so it is sent as often as the silent case has
             // timeouts. Having no data, each is a single byte and the next one starts cleanly.
             for (int i = 0; i < 9; ++i)
                 peer.send(std::string("\x07", 1));
             peer.read(1, 3000);
         },
            "RFB: RFB: неизвестное сообщение 7" },
        { "another encoding", [](test::RfbPeer& peer) {
             // One rectangle of zero width and height with encoding 16. It has no pixel data, so
             // the next update begins right after its 16 bytes.
             for (int i = 0; i < 9; ++i)
                 peer.send(std::string("\0\0", 2) + be16(1) + std::string(8, '\0') + be32(16));
             peer.read(1, 3000);
         },
            "RFB: RFB: неподдерживаемое кодирование 16" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeRfbServer server([&](test::RfbPeer& peer) {
            test::serve_handshake(peer, 64, 48);
            peer.read(10);
            c.after_request(peer);
        });
        Capture capture(server.port());
        auto ended = rfb_capture(capture.job);
        ASSERT_FALSE(ended.ok());
        EXPECT_TRUE(ended.error().starts_with(c.error)) << ended.error();
    }
}

TEST(RfbCapture, APasswordServerFailsAfterTheDeadline)
{
    test::FakeRfbServer server([](test::RfbPeer& peer) {
        peer.send("RFB 003.008\n");
        peer.read(12);
        peer.send(std::string("\x01\x02", 2));
        // Keeps the connection open for a moment, so the client fails on the offered type and not
        // on a closed socket.
        peer.read(1, 300);
    });
    Capture capture(server.port());
    auto ended = rfb_capture(capture.job);
    ASSERT_FALSE(ended.ok());
    // The last handshake error is kept and added after the address, so the user learns about the
    // password and not just about the missed deadline.
    EXPECT_EQ(ended.error(), "Krfb не отвечает на 127.0.0.1:" + std::to_string(server.port())
            + ": Krfb требует VNC-пароль. Отключите пароль у krfb-virtualmonitor.");
    // The one-second deadline leaves room for several tries 100 ms apart. Two are enough to prove
    // a retry without depending on timing.
    EXPECT_GE(server.connections(), 2) << "it retried until the deadline";
}

}  // namespace
}  // namespace trv
