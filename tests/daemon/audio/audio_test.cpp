/*
 * Exercises the audio byte queue without starting a sound tool. Writers push bytes and readers
 * take them in order; a read waits while the queue is open and empty, and returns 0 once it is
 * closed and drained. Resetting opens the queue for a new capture and returns a number that the
 * calls ending in _for must present, which shuts out threads of an earlier capture.
 */
#include "audio/audio.hpp"
#include "audio/capture.hpp"

#include <gtest/gtest.h>
#include <numeric>
#include <thread>

namespace trv {
namespace {

// The pattern repeats every 251 bytes, a prime, so data shifted by a power of two does not match
// by accident. Passing the running total as start continues it across pushes: start 250 gives 250,
// 0, 1.
std::vector<uint8_t> counting_bytes(size_t count, size_t start = 0)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((start + i) % 251);
    return bytes;
}

// Call this only on a closed queue: on an open one the last read would wait for more bytes instead
// of returning 0.
std::vector<uint8_t> drain(AudioQueue& queue)
{
    std::vector<uint8_t> all;
    std::vector<uint8_t> chunk(8192);
    while (size_t n = queue.read(chunk.data(), chunk.size()))
        all.insert(all.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    return all;
}

TEST(AudioQueue, StartsClosedAndEmpty)
{
    AudioPart audio;
    uint8_t byte = 0;
    EXPECT_TRUE(audio.queue->closed());
    EXPECT_EQ(audio.queue->read(&byte, 1), 0u);
    EXPECT_FALSE(audio.capture.has_value());
}

TEST(AudioQueue, KeepsTheNewestBytesAndCountsEveryPush)
{
    struct Case {
        const char* name;
        std::vector<size_t> pushes;
    };
    const Case cases[] = {
        { "one push longer than the limit", { 200000 } },
        { "pushes that wrap around the ring", { 150000, 30000, 20000, 100000 } },
        { "pushes below the limit", { 100, 8192 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AudioQueue queue;
        queue.reset();
        size_t pushed = 0;
        for (size_t count : c.pushes) {
            auto bytes = counting_bytes(count, pushed);
            queue.push(bytes.data(), bytes.size());
            pushed += count;
        }
        queue.close();
        // The newest bytes survive, so the expected pattern begins at pushed minus kept, while
        // total() also counts the bytes that were dropped.
        size_t kept = std::min(pushed, k_audio_queue_limit);
        EXPECT_EQ(queue.total(), pushed);
        EXPECT_EQ(drain(queue), counting_bytes(kept, pushed - kept));
    }
}

TEST(AudioQueue, ReaderGetsWhatIsThereAndWaitsWhileOpen)
{
    AudioQueue queue;
    queue.reset();
    auto bytes = counting_bytes(100);
    queue.push(bytes.data(), bytes.size());
    std::vector<uint8_t> buffer(8192);
    EXPECT_EQ(queue.read(buffer.data(), buffer.size()), 100u);

    // The pauses give each read below time to block first, so the push and then the close have to
    // wake it.
    std::thread pusher([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.push(bytes.data(), 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        queue.close();
    });
    EXPECT_EQ(queue.read(buffer.data(), buffer.size()), 10u);
    EXPECT_EQ(queue.read(buffer.data(), buffer.size()), 0u);
    pusher.join();
}

TEST(AudioQueue, ThreadsOfAReplacedCaptureCannotTouchTheNewOne)
{
    AudioQueue queue;
    // This number stays valid only until the next reset; after that, calls made with it must
    // change nothing.
    uint64_t old_capture = queue.reset();
    std::vector<uint8_t> buffer(16);
    std::thread listener([&] { EXPECT_EQ(queue.read_for(old_capture, buffer.data(), buffer.size()), 0u); });
    uint64_t current = queue.reset();  // wakes the old listener, which ends
    listener.join();

    auto bytes = counting_bytes(4);
    EXPECT_FALSE(queue.push_for(old_capture, bytes.data(), bytes.size()));
    queue.set_error_text_for(old_capture, "old");
    queue.close_for(old_capture);
    EXPECT_FALSE(queue.closed());
    EXPECT_EQ(queue.total(), 0u);
    EXPECT_EQ(queue.error_text(), "");

    EXPECT_TRUE(queue.push_for(current, bytes.data(), bytes.size()));
    queue.close_for(current);
    EXPECT_TRUE(queue.closed());
    EXPECT_EQ(queue.read_for(current, buffer.data(), buffer.size()), 4u);  // still drained after the close
}

TEST(AudioTools, ReportsNoCaptureAndTheLastError)
{
    AudioPart audio;
    audio.last_error = "захват звука завершился сразу";
    audio.queue->reset();
    auto status = audio_tools(audio);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.error, "захват звука завершился сразу");
    EXPECT_EQ(status.rate, 0u);
    // Even with no capture to stop, this closes the queue, so a waiting reader would be released.
    restore_audio_routing(audio);
    EXPECT_TRUE(audio.queue->closed());
}

}  // namespace
}  // namespace trv
