// A stand-in for the VIIPER server's API on 127.0.0.1 (free port), plain or keyed: handshake, frames,
// the bus and device routes, device streams that record input reports and send output reports on demand,
// and fault knobs. One thread per connection; tests configure and read it from their own thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace trv::test {

enum class ViiperFault {
    None,
    Silent,  // accept and never answer (what the client sends is dropped) until the client closes
    CloseMidFrame,  // answer with half a frame (half a reply in plain mode), then close
    OversizedFrame,  // answer with a frame length of 2 MiB + 1, then close
    ShortFrame,  // answer with a frame of length 5 (no room for a nonce), then close
    Slow,  // wait the fault delay before the handshake answer and before each reply
};

struct ViiperRequestRecord {
    std::string text;  // without the closing NUL
    size_t frames = 0;  // frames it came in (keyed mode); 0 in plain mode
};

struct ViiperReportRecord {
    uint32_t bus_id = 0;
    std::string dev_id;
    std::string bytes;
    std::chrono::steady_clock::time_point at;
};

class FakeViiper {
public:
    // With a key the server runs keyed: every connection must open with the handshake.
    // On `port` of 127.0.0.1 when given (a fake started in place of the real server), else a free one.
    explicit FakeViiper(std::optional<std::string> key = std::nullopt, uint16_t port = 0);
    ~FakeViiper();
    FakeViiper(const FakeViiper&) = delete;
    FakeViiper& operator=(const FakeViiper&) = delete;

    uint16_t port() const { return m_port; }
    std::string address() const;  // "127.0.0.1:<port>"

    // Sent instead of the handshake answer, after which the connection closes.
    void set_handshake_reply(std::optional<std::string> bytes);
    // Sent (as one frame in keyed mode) instead of each route's own answer; no line feed is added.
    void set_reply(std::optional<std::string> text);
    void set_fault(ViiperFault fault, std::chrono::milliseconds delay = std::chrono::milliseconds(300));
    // The version ping reports ("0.7.0" unless set).
    void set_version(std::string version);
    // The answer to every device add instead of a device (a problem line; a line feed is added).
    void set_add_problem(std::optional<std::string> problem);
    // Connections (counted from 1 in the order accepted) closed at once, before any handshake or request.
    void refuse_connections(std::set<size_t> numbers);
    // As VIIPER started with --api.require-localhost-auth: a plain connection gets a 401 problem
    // ("authentication required") and a close instead of an answer.
    void set_require_auth(bool required);
    // What a host does when it attaches a Switch 2 Pro: each ns2pro stream gets a player-LED record with
    // this mask as soon as it opens. Nothing is sent when unset.
    void set_player_leds_on_attach(std::optional<uint8_t> mask);
    // The server dying and starting again on the same port: every connection closes (streams end), the
    // buses and devices are gone and bus ids are handed out from 1 again. The records stay.
    void restart();
    bool has_device(uint32_t bus_id, const std::string& dev_id) const;

    // Switch 2 Pro output records as the server passes them on (34 bytes): bytes 0-31 HD rumble (left 16,
    // right 16), byte 32 flags (0x01 rumble, 0x02 player LEDs), byte 33 the player-LED mask.
    static std::string ns2pro_rumble_record(const std::string& amplitudes);  // up to 32 bytes, zero-padded
    static std::string ns2pro_led_record(uint8_t mask);

    std::vector<ViiperRequestRecord> requests() const;
    std::vector<ViiperReportRecord> reports() const;
    size_t connections() const;
    // Silent connections whose client has not closed them yet.
    size_t held_connections() const;
    bool wait_for_held_connections(size_t count, std::chrono::milliseconds limit) const;
    size_t open_streams() const;
    bool wait_for_reports(size_t count, std::chrono::milliseconds limit) const;
    bool wait_for_open_streams(size_t count, std::chrono::milliseconds limit) const;
    // Sends to the newest open stream: each chunk as one frame in keyed mode, one send in plain mode.
    bool send_output(const std::vector<std::string>& chunks);

    struct Connection;

private:
    void accept_loop();
    void serve(std::shared_ptr<Connection> connection);
    bool handshake(Connection& connection);
    std::optional<ViiperRequestRecord> read_request(Connection& connection);
    void answer(Connection& connection, const std::string& request);
    void send_reply(Connection& connection, const std::string& reply);
    std::string route(const std::string& request, std::optional<std::pair<uint32_t, std::string>>& stream);
    void run_stream(Connection& connection, uint32_t bus_id, const std::string& dev_id);
    void hold_silently(Connection& connection);
    bool auth_required() const;

    std::optional<std::string> m_key;
    std::string m_derived_key;  // 32 bytes when keyed
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_acceptor;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::optional<std::string> m_handshake_reply;
    std::optional<std::string> m_reply;
    std::string m_version = "0.7.0";
    std::optional<std::string> m_add_problem;
    std::set<size_t> m_refused;
    bool m_require_auth = false;
    std::optional<uint8_t> m_leds_on_attach;
    ViiperFault m_fault = ViiperFault::None;
    std::chrono::milliseconds m_delay { 300 };
    std::vector<ViiperRequestRecord> m_requests;
    std::vector<ViiperReportRecord> m_reports;
    std::vector<std::shared_ptr<Connection>> m_connections;
    std::map<std::thread::id, std::thread> m_threads;
    std::vector<std::thread::id> m_finished;  // threads done serving, joined by the acceptor
    size_t m_accepted = 0;
    size_t m_held = 0;  // silent connections still open
    std::vector<std::shared_ptr<Connection>> m_streams;  // open, oldest first
    uint32_t m_next_bus = 1;
    std::map<uint32_t, std::map<std::string, std::string>> m_buses;  // bus id -> device id -> type name
};

}  // namespace trv::test
