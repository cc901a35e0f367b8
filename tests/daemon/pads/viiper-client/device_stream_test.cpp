/*
 * Runs the client's device streams against a fake VIIPER server, with each test repeated for every
 * mode in `k_modes`. Input reports go out through `send_report` and are read back from the fake;
 * output bytes come the other way, are cut into reports by the reader that `on_output` starts, and
 * end up in a `Collected`. The handlers run outside the test's own flow, so what they share with
 * it is guarded by a mutex. A stream has to be dropped before the objects its handlers refer to go
 * out of scope.
 */
#include "viiper/device_stream.hpp"
#include "viiper/reports.hpp"
#include "viiper/requests.hpp"
#include "viiper_test_support.hpp"

#include <condition_variable>
#include <mutex>

using namespace std::chrono_literals;
using trv::PadKind;
using trv::test::FakeViiper;

namespace viiper::test {

namespace {

// Output reports as the reader hands them over, as hex.
struct Collected {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> reports;

    // The handler keeps a pointer to this object, so the object must outlive the stream's reader.
    // The bytes are turned into text during the call, so nothing refers to the reader's buffer
    // afterwards.
    OutputHandler handler()
    {
        return [this](std::span<const uint8_t> report) {
            std::lock_guard lock(mutex);
            reports.push_back(hex(report));
            changed.notify_all();
        };
    }

    // Returns a copy taken under the lock, after 2 s at the latest. On a timeout it returns what
    // has arrived, so the caller's comparison fails and shows the difference. A count of 0 returns
    // at once.
    std::vector<std::string> wait_for(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 2s, [&] { return reports.size() >= count; });
        return reports;
    }
};

// Creates a bus and a device of the given kind, then opens its stream. The checks are EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<DeviceStream> open_stream(FakeViiper& fake, const ViiperClient& client, PadKind kind)
{
    auto bus = create_bus(client);
    EXPECT_TRUE(bus.ok()) << bus.error();
    auto device = add_device(client, bus->busId, viiper_type_name(kind));
    EXPECT_TRUE(device.ok()) << device.error();
    // Counted before opening, so that the wait below is for this stream and not for one already
    // open. Without that wait a test could send output before the server has a stream to put it
    // on.
    size_t open_before = fake.open_streams();
    auto stream = open_device_stream(client, bus->busId, device->devId);
    EXPECT_TRUE(stream.ok()) << stream.error();
    EXPECT_TRUE(fake.wait_for_open_streams(open_before + 1, 2s));
    return std::move(*stream);
}

}  // namespace

TEST(ViiperDeviceStream, SendsOneReportPerWrite)
{
    for (const auto& mode : k_modes) {
        SCOPED_TRACE(mode.name);
        FakeViiper fake(mode.key);
        auto stream = open_stream(fake, client_for(fake, mode.key), PadKind::DualSense);
        std::vector<std::string> sent;
        // Three different stick positions give three different reports, so a lost, merged or
        // reordered write shows up in the comparison.
        for (float lx : { -1.0f, 0.0f, 0.5f }) {
            auto report = encode_input_report(PadKind::DualSense, PadState { .lx = lx });
            ASSERT_TRUE(send_report(*stream, report.view()).ok());
            sent.push_back(hex(report.view()));
        }
        ASSERT_TRUE(fake.wait_for_reports(3, 2s));
        auto reports = fake.reports();
        ASSERT_EQ(reports.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            // Each mode starts a new fake, whose first device gets the id 1.
            EXPECT_EQ(reports[i].dev_id, "1");
            EXPECT_EQ(hex(reports[i].bytes), sent[i]);
        }
        EXPECT_LE(reports[0].at, reports[2].at);
    }
}

TEST(ViiperDeviceStream, CutsOutputReportsAcrossFrames)
{
    struct Case {
        const char* name;
        PadKind kind;
        std::vector<std::string> chunks;  // one frame each in keyed mode
        std::vector<std::string> reports;
    };
    // Only the report size of the kind decides where to cut: 2 bytes for Xbox 360, 34 for Switch
    // Pro, 6 for DualSense. In the last case frames of 4, 6 and 2 bytes make two reports: "abcd"
    // with "ef", then "ghij" with "kl".
    const Case k_cases[] = {
        { "two reports in one frame", PadKind::Xbox360, { "\x40\xc0\x01\x02" }, { "40 c0", "01 02" } },
        { "one report over two frames", PadKind::SwitchPro, { std::string(20, '\x01'), std::string(14, '\x02') },
            { "01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 02 02 02 02 02 02 02 02 02 02 02 02 02 02" } },
        { "reports straddling frames", PadKind::DualSense, { "abcd", "efghij", "kl" },
            { "61 62 63 64 65 66", "67 68 69 6a 6b 6c" } },
    };
    for (const auto& mode : k_modes) {
        FakeViiper fake(mode.key);
        auto client = client_for(fake, mode.key);
        for (const auto& c : k_cases) {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.name);
            auto stream = open_stream(fake, client, c.kind);
            Collected collected;
            ASSERT_TRUE(on_output(*stream, c.kind, collected.handler()).ok());
            ASSERT_TRUE(fake.send_output(c.chunks));
            EXPECT_EQ(collected.wait_for(c.reports.size()), c.reports);
            drop_device_stream(std::move(stream));
            // Closing must not deliver anything more. The list is read without the lock here,
            // which relies on the handler no longer being called once the drop has returned.
            EXPECT_EQ(collected.reports.size(), c.reports.size());
            // The next case counts open streams from zero.
            EXPECT_TRUE(fake.wait_for_open_streams(0, 2s));
        }
    }
}

TEST(ViiperDeviceStream, ClosingEndsAWaitingReader)
{
    for (const auto& mode : k_modes) {
        SCOPED_TRACE(mode.name);
        FakeViiper fake(mode.key);
        auto stream = open_stream(fake, client_for(fake, mode.key), PadKind::Xbox360);
        Collected collected;
        ASSERT_TRUE(on_output(*stream, PadKind::Xbox360, collected.handler()).ok());
        // A stream takes one output handler; the second registration is refused and the first goes
        // on working.
        EXPECT_EQ(on_output(*stream, PadKind::Xbox360, collected.handler()).error(),
            "unexpected response: Output callback already registered");
        std::this_thread::sleep_for(50ms);  // let the reader settle into its wait
        // The server sends nothing, so the reader is blocked when the stream is dropped. The drop
        // has to wake it instead of waiting for data, hence the limit of one second.
        auto start = std::chrono::steady_clock::now();
        drop_device_stream(std::move(stream));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_TRUE(fake.wait_for_open_streams(0, 2s));
        EXPECT_TRUE(collected.reports.empty());
    }
}

TEST(ViiperDeviceStream, SendFailsOnceTheServerIsGone)
{
    for (const auto& mode : k_modes) {
        SCOPED_TRACE(mode.name);
        auto fake = std::make_unique<FakeViiper>(mode.key);
        auto stream = open_stream(*fake, client_for(*fake, mode.key), PadKind::Xbox360);
        fake.reset();
        auto report = encode_input_report(PadKind::Xbox360, PadState {});
        trv::Result<void> sent;
        // The first sends may still land in the socket buffer before the reset comes back.
        for (int i = 0; i < 50 && sent.ok(); ++i) {
            sent = send_report(*stream, report.view());
            std::this_thread::sleep_for(2ms);
        }
        ASSERT_FALSE(sent.ok());
        EXPECT_TRUE(sent.error().starts_with("transport error: ")) << sent.error();
    }
}

}  // namespace viiper::test

namespace viiper::test {

TEST(ViiperDeviceStream, AProblemOnTheStreamIsItsEndNotRumble)
{
    for (const auto& mode : k_modes) {
        SCOPED_TRACE(mode.name);
        FakeViiper fake(mode.key);
        // Bus 9 does not exist: the server answers the stream with a 404 problem line and closes.
        auto stream = open_device_stream(client_for(fake, mode.key), 9, "1");
        // Opening succeeds even for a bus that does not exist, because the refusal only arrives
        // later, as text on the stream.
        ASSERT_TRUE(stream.ok()) << stream.error();
        Collected collected;
        ASSERT_TRUE(on_output(**stream, PadKind::Xbox360, collected.handler()).ok());
        // Time for the problem line to arrive. If it were taken for output, its text would be cut
        // into two-byte Xbox 360 reports and reach the handler as rumble.
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(collected.wait_for(0).empty());
        drop_device_stream(std::move(*stream));
    }
}

}  // namespace viiper::test

namespace viiper::test {

// The reader tells the stream's owner when the server ends the stream (the device is gone with it), but
// not when the owner closes it.
TEST(ViiperDeviceStream, TheEndHandlerHearsTheServerEndTheStreamNotTheOwner)
{
    for (const auto& mode : k_modes) {
        for (bool server_ends : { true, false }) {
            SCOPED_TRACE(std::string(mode.name) + (server_ends ? ": server ends it" : ": owner closes it"));
            FakeViiper fake(mode.key);
            auto stream = open_stream(fake, client_for(fake, mode.key), PadKind::Xbox360);
            std::mutex mutex;
            std::condition_variable ended;
            std::vector<std::string> ends;
            // Called from the reader while the test waits, so `ends` is touched only under the
            // mutex.
            auto on_end = [&](const std::string& failure) {
                std::lock_guard lock(mutex);
                ends.push_back(failure);
                ended.notify_all();
            };
            Collected collected;
            ASSERT_TRUE(on_output(*stream, PadKind::Xbox360, collected.handler(), on_end).ok());
            std::this_thread::sleep_for(50ms);  // let the reader settle into its wait
            if (server_ends)
                fake.restart();
            else
                drop_device_stream(std::move(stream));
            std::unique_lock lock(mutex);
            // The server's end is waited for up to 5 s but normally wakes the wait early. That no
            // call comes after the owner's close can only be shown by letting time pass, here 200
            // ms.
            ended.wait_for(lock, server_ends ? 5s : 200ms, [&] { return !ends.empty(); });
            // Exactly one call, with an empty failure text, when the server ends the stream; none
            // when the owner does.
            EXPECT_EQ(ends, server_ends ? std::vector<std::string> { "" } : std::vector<std::string> {});
            // Released before the drop, because `on_end` takes the same mutex and the reader may
            // still be in it. If the server ended the stream, it is still held here and must go
            // before the locals that the handlers capture.
            lock.unlock();
            drop_device_stream(std::move(stream));
        }
    }
}

}  // namespace viiper::test
