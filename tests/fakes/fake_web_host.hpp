// A web host on 127.0.0.1 that a hostile page could point a client at: each connection gets its own
// thread and is answered 200 with `body`, which may go on without end (the same filler after it until the
// client hangs up) and may be held back until the test releases it. It counts the connections it accepted
// and the ones held right now; tests read them from their own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace trv::test {

struct FakeWebReply {
    std::string body;
    bool endless = false;  // after `body`, filler bytes until the client closes (no length announced)
    bool held = false;     // nothing is answered until release()
};

class FakeWebHost {
public:
    explicit FakeWebHost(FakeWebReply reply);
    ~FakeWebHost();
    FakeWebHost(const FakeWebHost&) = delete;
    FakeWebHost& operator=(const FakeWebHost&) = delete;

    // "http://127.0.0.1:<port><path>"; every path gets the same reply.
    std::string url(std::string_view path) const;
    size_t connections() const { return m_connections; }
    size_t held() const;
    // Held connections, and those still to come, are answered.
    void release();

private:
    void accept_loop();
    void answer(int connection);
    bool wait_for_release();

    FakeWebReply m_reply;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<size_t> m_connections { 0 };
    mutable std::mutex m_mutex;
    std::condition_variable m_released_changed;
    bool m_released = false;
    size_t m_held = 0;
    std::vector<std::thread> m_threads;  // connection threads; touched by the accept thread, then joined
    std::thread m_accept_thread;
};

}  // namespace trv::test
