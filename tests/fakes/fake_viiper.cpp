// The server side of the protocol, written from the protocol's description on its own (its crypto does not
// come from the client), so that a client mistake shows up as a refused handshake or a bad frame.
// Unlike the real server, bytes that follow a plain stream request in the same read are kept, not dropped
// (the client pauses after the request for the real one). Like it, plain connections are served even when
// a key is set.
#include "fake_viiper.hpp"
#include "fake_viiper_wire.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace trv::test {

// One accepted socket and its protocol state. It is held by shared_ptr, and the descriptor closes
// when the last holder lets go, so a test thread that is sending output cannot find the number
// closed or reused under it.
struct FakeViiper::Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection() { ::close(fd); }

    const int fd;
    std::string session_key;  // empty in plain mode
    // Held over sealing and sending together, so that frames leave in the order of their counters
    // even when the serving thread and send_output write at the same time. It is taken only after
    // m_mutex has been released.
    std::mutex write_mutex;
    uint64_t send_counter = 0;
    std::string pending;  // received plaintext not yet used
};

namespace {

using Connection = FakeViiper::Connection;
using namespace wire;

// The caller holds write_mutex. The counter starts at 0 and moves on with each sealed frame,
// whether or not the send succeeds.
std::string seal_frame(Connection& connection, const std::string& plaintext)
{
    return wire::seal(connection.session_key, connection.send_counter++, plaintext);
}

// More received bytes: one frame's plaintext in keyed mode, one read in plain mode.
std::optional<std::string> receive_more(Connection& connection, size_t& frames)
{
    if (!connection.session_key.empty()) {
        // Counted before the frame arrives, so a receive that fails is included; plain reads leave
        // the count alone.
        ++frames;
        return wire::receive_frame(connection.fd, connection.session_key);
    }
    char chunk[4096];
    ssize_t received = ::recv(connection.fd, chunk, sizeof chunk, 0);
    if (received <= 0)
        return std::nullopt;
    return std::string(chunk, static_cast<size_t>(received));
}

std::string problem(int status, const std::string& title, const std::string& detail)
{
    return nlohmann::ordered_json { { "status", status }, { "title", title }, { "detail", detail } }.dump();
}

size_t input_size(const std::string& type)
{
    static const std::map<std::string, size_t> k_sizes { { "xbox360", 20 }, { "dualshock4", 31 },
        { "dualsense", 33 }, { "ns2pro", 24 } };
    auto found = k_sizes.find(type);
    // An unknown type gets size 1, which turns each byte of a plain stream into a report of its
    // own.
    return found == k_sizes.end() ? 1 : found->second;
}

// Empty parts are kept: "bus/1/add" gives three parts, and "bus/" gives "bus" and an empty one.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<uint32_t> bus_number(const std::string& text)
{
    // At most nine digits means at most 999999999, which fits uint32_t and keeps stoul from
    // throwing.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    return static_cast<uint32_t>(std::stoul(text));
}

// As the real server: a connection that does not open with the hello's magic is served plain, even with a
// key set (the fake listens on loopback only).
bool opens_with_hello(int fd)
{
    char head[5];
    size_t have = 0;
    while (have < sizeof head) {
        // Peeking leaves the bytes in the socket, so the handshake or the plain request reader
        // still receives them from the start.
        ssize_t n = ::recv(fd, head, sizeof head, MSG_PEEK);
        if (n <= 0)
            return true;  // let the handshake see the end
        have = static_cast<size_t>(n);
        // Only what has arrived is compared: "eV" matches so far and waits for more, while "bus/c"
        // is plain at its first byte.
        if (std::memcmp(head, "eVI1\0", have) != 0)
            return false;
        // A peek returns at once while bytes are buffered, so without this pause the loop would
        // spin until the rest arrives.
        if (have < sizeof head)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace

FakeViiper::FakeViiper(std::optional<std::string> key, uint16_t port)
    : m_key(std::move(key))
{
    if (m_key) {
        // The derivation is slow by design, so it runs once here and each handshake reuses the
        // 32-byte result.
        m_derived_key.assign(32, '\0');
        PKCS5_PBKDF2_HMAC(m_key->data(), static_cast<int>(m_key->size()),
            reinterpret_cast<const unsigned char*>("VIIPER-Key-v1"), 13, 100000, EVP_sha256(), 32,
            reinterpret_cast<unsigned char*>(m_derived_key.data()));
    }
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    int on = 1;
    // Lets a test bind a fixed port again while connections of an earlier server on it are still
    // in TIME_WAIT.
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0
        || getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("fake VIIPER cannot listen on 127.0.0.1");
    // With port 0 the kernel picks a free port, and getsockname has just written it into the
    // address.
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeViiper::~FakeViiper()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is set under the same lock as the shutdowns: a connection accepted later sees
        // it and is closed, and those already listed are woken from their blocking reads.
        m_stopping = true;
        for (auto& connection : m_connections)
            ::shutdown(connection->fd, SHUT_RDWR);
    }
    m_changed.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    // The acceptor goes first, since it is the one that adds to and takes from m_threads; after
    // that the map can be walked without the lock.
    m_acceptor.join();
    for (auto& [id, thread] : m_threads)
        thread.join();
    ::close(m_listener);
}

std::string FakeViiper::address() const { return "127.0.0.1:" + std::to_string(m_port); }

void FakeViiper::accept_loop()
{
    for (;;) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<std::thread> done;
        std::unique_lock lock(m_mutex);
        // Threads that reported their end are collected at the next accept, so they do not pile up
        // until destruction. The joins happen outside the lock.
        for (auto id : m_finished)
            done.push_back(std::move(m_threads.extract(id).mapped()));
        m_finished.clear();
        lock.unlock();
        for (auto& thread : done)
            thread.join();
        lock.lock();
        if (fd < 0 && !m_stopping && (errno == EINTR || errno == ECONNABORTED))
            continue;
        if (fd < 0 || m_stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_shared<Connection>(fd);
        m_connections.push_back(connection);
        ++m_accepted;
        // Connections are numbered from 1, and refused ones count too: with {2} the first is
        // served, the second is shut down and the third is served again.
        if (m_refused.contains(m_accepted)) {
            ::shutdown(fd, SHUT_RDWR);
            std::erase(m_connections, connection);
            continue;
        }
        // The lock is still held here. The new thread needs it before it can list itself in
        // m_finished, so its handle is in m_threads by then, which the extract above relies on.
        std::thread thread([this, connection] { serve(connection); });
        m_threads.emplace(thread.get_id(), std::move(thread));
    }
}

void FakeViiper::serve(std::shared_ptr<Connection> connection)
{
    bool silent = false;
    {
        std::lock_guard lock(m_mutex);
        // Read once as the connection starts: switching to Silent later does not affect a
        // connection already past this point.
        silent = m_fault == ViiperFault::Silent;
    }
    if (silent) {
        hold_silently(*connection);
    } else if (bool keyed = m_key && opens_with_hello(connection->fd); !keyed && auth_required()) {
        // Reached by a client that sent no hello. With no key set, keyed is false for everyone, so
        // requiring authentication then refuses every connection.
        send_text(connection->fd, problem(401, "Unauthorized", "authentication required") + "\n");
    } else if (!keyed || handshake(*connection)) {
        if (auto request = read_request(*connection)) {
            {
                std::lock_guard lock(m_mutex);
                // Recorded before the answer goes out, so a test that has seen the reply also
                // finds the request in requests().
                m_requests.push_back(*request);
            }
            answer(*connection, request->text);
        }
    }
    // The answer is complete: the end of the stream tells the client so.
    ::shutdown(connection->fd, SHUT_WR);
    std::lock_guard lock(m_mutex);
    std::erase(m_connections, connection);
    // Last step under the lock: from here the acceptor may join this thread, so nothing after it
    // may need m_mutex.
    m_finished.push_back(std::this_thread::get_id());
}

bool FakeViiper::auth_required() const
{
    std::lock_guard lock(m_mutex);
    return m_require_auth;
}

void FakeViiper::hold_silently(Connection& connection)
{
    {
        std::lock_guard lock(m_mutex);
        // Lets a test wait until its client is really being held before it goes on.
        ++m_held;
    }
    m_changed.notify_all();
    // What the client sends is read and dropped, so its close (or the fake's own stop) ends the wait.
    char bytes[512];
    while (::recv(connection.fd, bytes, sizeof bytes, 0) > 0) {
    }
    {
        std::lock_guard lock(m_mutex);
        --m_held;
    }
    m_changed.notify_all();
}

size_t FakeViiper::held_connections() const
{
    std::lock_guard lock(m_mutex);
    return m_held;
}

bool FakeViiper::wait_for_held_connections(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, limit, [&] { return m_held >= count; });
}

bool FakeViiper::handshake(Connection& connection)
{
    // The 69 bytes are 5 of magic, 32 of client nonce (offsets 5 to 36) and 32 of proof (offsets
    // 37 to 68).
    auto hello = receive_exact(connection.fd, 69);
    std::unique_lock lock(m_mutex);
    auto override_reply = m_handshake_reply;
    auto delay = m_fault == ViiperFault::Slow ? m_delay : std::chrono::milliseconds(0);
    // Released before the sleep, so a slow handshake does not block the setters or other
    // connections.
    lock.unlock();
    std::this_thread::sleep_for(delay);
    if (!hello)
        return false;
    // A preset reply is sent whatever the proof says, and the connection ends after it.
    if (override_reply) {
        send_text(connection.fd, *override_reply);
        return false;
    }
    std::string client_nonce = hello->substr(5, 32);
    std::string proof = hmac_sha256(m_derived_key, "VIIPER-Auth-v1" + client_nonce);
    // The magic ends in NUL, hence the explicit length of 5 for the comparison.
    if (hello->compare(0, 5, std::string("eVI1\0", 5)) != 0 || CRYPTO_memcmp(proof.data(), hello->data() + 37, 32) != 0) {
        send_text(connection.fd, problem(401, "Unauthorized", "invalid password") + "\n");
        return false;
    }
    std::string server_nonce(32, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(server_nonce.data()), 32);
    // The order of the joined parts is part of the protocol: the client must hash the same
    // sequence to get the same key. A non-empty key also switches later reads and replies to
    // frames, while the OK below still goes out unsealed.
    connection.session_key = sha256(m_derived_key + server_nonce + client_nonce + "VIIPER-Session-v1");
    return send_text(connection.fd, std::string("OK\0", 3) + server_nonce);
}

std::optional<ViiperRequestRecord> FakeViiper::read_request(Connection& connection)
{
    ViiperRequestRecord record;
    size_t end;
    // A request ends at NUL and may arrive in several pieces. What follows the NUL stays in
    // pending, where run_stream picks it up as the first report bytes.
    while ((end = connection.pending.find('\0')) == std::string::npos) {
        auto more = receive_more(connection, record.frames);
        if (!more)
            return std::nullopt;
        connection.pending += *more;
    }
    record.text = connection.pending.substr(0, end);
    connection.pending.erase(0, end + 1);
    return record;
}

void FakeViiper::answer(Connection& connection, const std::string& request)
{
    std::optional<std::pair<uint32_t, std::string>> stream;
    std::string reply;
    {
        std::lock_guard lock(m_mutex);
        reply = route(request, stream);
        // The preset text replaces only the reply: route has already run, so a "bus/create" still
        // creates its bus. Requests that open a stream are not overridden.
        if (m_reply && !stream)
            reply = *m_reply;
    }
    if (stream)
        run_stream(connection, stream->first, stream->second);
    else
        send_reply(connection, reply);
}

void FakeViiper::send_reply(Connection& connection, const std::string& reply)
{
    std::unique_lock lock(m_mutex);
    ViiperFault fault = m_fault;
    auto delay = m_delay;
    lock.unlock();
    if (fault == ViiperFault::Slow)
        std::this_thread::sleep_for(delay);
    bool keyed = !connection.session_key.empty();
    std::lock_guard write_lock(connection.write_mutex);
    std::string bytes = keyed ? seal_frame(connection, reply) : reply;
    // The faults act on the finished bytes, keyed or plain. A 10-byte reply is cut to 5 before
    // serve ends the stream; the oversized case sends just the number 2097153 with nothing behind
    // it; the short one sends 5 followed by five zero bytes.
    if (fault == ViiperFault::CloseMidFrame)
        bytes.resize(bytes.size() / 2);
    else if (fault == ViiperFault::OversizedFrame)
        bytes = u32_be(2 * 1024 * 1024 + 1);
    else if (fault == ViiperFault::ShortFrame)
        bytes = u32_be(5) + std::string(5, '\0');
    send_text(connection.fd, bytes);
}

// Answers a request, or names the stream it opens; called with the lock held.
std::string FakeViiper::route(const std::string& request, std::optional<std::pair<uint32_t, std::string>>& stream)
{
    // Only the first space separates, so a JSON argument may contain spaces: in "bus/1/add {...}"
    // the head is "bus/1/add" and everything after the space is the argument.
    size_t space = request.find(' ');
    std::string head = request.substr(0, space);
    std::string argument = space == std::string::npos ? "" : request.substr(space + 1);
    auto not_found = problem(404, "Not Found", "no such bus or device") + "\n";
    if (head == "ping")
        return nlohmann::ordered_json { { "server", "VIIPER" }, { "version", m_version } }.dump() + "\n";
    if (head == "bus/create") {
        // Indexing the map is what creates the empty bus; the number is advanced in the reply
        // below.
        m_buses[m_next_bus];
        return R"({"busId":)" + std::to_string(m_next_bus++) + "}\n";
    }
    if (head == "bus/remove") {
        auto bus = bus_number(argument);
        // Erasing the bus drops its devices too, but streams already open on them keep running.
        if (!bus || m_buses.erase(*bus) == 0)
            return not_found;
        return R"({"busId":)" + std::to_string(*bus) + "}\n";
    }
    auto parts = split(head, '/');
    auto bus = parts.size() == 3 && parts[0] == "bus" ? bus_number(parts[1]) : std::nullopt;
    if (!bus || !m_buses.contains(*bus))
        return not_found;
    auto& devices = m_buses[*bus];
    // Checked after the bus lookup, so an unknown bus still gets 404 even with a preset problem.
    if (parts[2] == "add" && m_add_problem)
        return *m_add_problem + "\n";
    if (parts[2] == "add") {
        auto body = nlohmann::json::parse(argument, nullptr, false);
        if (!body.is_object() || !body.contains("type") || !body["type"].is_string())
            return problem(400, "Bad Request", "invalid device type") + "\n";
        std::string dev_id = std::to_string(devices.empty() ? 1 : std::stoul(devices.rbegin()->first) + 1);
        devices[dev_id] = body["type"];
        nlohmann::ordered_json device { { "busId", *bus }, { "devId", dev_id }, { "vid", "0x045e" },
            { "pid", "0x028e" }, { "type", body["type"] }, { "deviceSpecific", nlohmann::json::object() } };
        return device.dump() + "\n";
    }
    if (parts[2] == "remove") {
        if (devices.erase(argument) == 0)
            return not_found;
        return nlohmann::ordered_json { { "busId", *bus }, { "devId", argument } }.dump() + "\n";
    }
    // Any other third part is taken as a device id, so "bus/1/1" opens the stream of device 1 on
    // bus 1.
    if (!devices.contains(parts[2]))
        return not_found;
    stream.emplace(*bus, parts[2]);
    // The empty text is never sent, because answer looks at the stream first.
    return {};
}

void FakeViiper::run_stream(Connection& connection, uint32_t bus_id, const std::string& dev_id)
{
    std::shared_ptr<Connection> self;
    size_t report_size = 1;
    std::string leds;
    {
        std::lock_guard lock(m_mutex);
        // Only a reference was passed in, so the owning pointer is looked up by address; m_streams
        // needs it to share ownership with send_output.
        for (auto& open : m_connections)
            if (open.get() == &connection)
                self = open;
        report_size = input_size(m_buses[bus_id][dev_id]);
        m_streams.push_back(self);
        if (m_leds_on_attach && m_buses[bus_id][dev_id] == "ns2pro")
            leds = ns2pro_led_record(*m_leds_on_attach);
    }
    // Announced before the LED record is sent, so a test waiting for the stream may wake before
    // its client has received that record.
    m_changed.notify_all();
    if (!leds.empty()) {
        std::lock_guard write_lock(connection.write_mutex);
        send_text(connection.fd, connection.session_key.empty() ? leds : seal_frame(connection, leds));
    }
    bool keyed = !connection.session_key.empty();
    size_t frames = 0;
    for (;;) {
        // In keyed mode each frame is one report; plain bytes are cut by the device's report size.
        while (!connection.pending.empty() && (keyed || connection.pending.size() >= report_size)) {
            // Plain xbox360 bytes are cut at 20: with 50 pending, two reports are recorded and 10
            // bytes wait for the next read. If the stream ends then, those 10 are dropped.
            size_t size = keyed ? connection.pending.size() : report_size;
            std::lock_guard lock(m_mutex);
            m_reports.push_back({ bus_id, dev_id, connection.pending.substr(0, size), std::chrono::steady_clock::now() });
            connection.pending.erase(0, size);
            m_changed.notify_all();
        }
        auto more = receive_more(connection, frames);
        if (!more)
            break;
        connection.pending += *more;
    }
    {
        std::lock_guard lock(m_mutex);
        // Taken out before the notification, so a waiter for zero open streams sees the new count.
        std::erase(m_streams, self);
    }
    m_changed.notify_all();
}

// Setting nullopt brings back the normal handshake. The value is read after a hello has been
// received, so it also applies to a client that is connected but has not sent one yet.
void FakeViiper::set_handshake_reply(std::optional<std::string> bytes)
{
    std::lock_guard lock(m_mutex);
    m_handshake_reply = std::move(bytes);
}

void FakeViiper::set_reply(std::optional<std::string> text)
{
    std::lock_guard lock(m_mutex);
    m_reply = std::move(text);
}

// The fault stays until it is set again, and the delay matters only for Slow. Reply faults are
// read when a reply is about to be sent, so they also reach connections that are already open.
void FakeViiper::set_fault(ViiperFault fault, std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_delay = delay;
}

void FakeViiper::set_version(std::string version)
{
    std::lock_guard lock(m_mutex);
    m_version = std::move(version);
}

void FakeViiper::set_add_problem(std::optional<std::string> problem)
{
    std::lock_guard lock(m_mutex);
    m_add_problem = std::move(problem);
}

// Replaces the earlier set. The numbering runs on from the first accepted connection and restart()
// does not reset it.
void FakeViiper::refuse_connections(std::set<size_t> numbers)
{
    std::lock_guard lock(m_mutex);
    m_refused = std::move(numbers);
}

void FakeViiper::set_require_auth(bool required)
{
    std::lock_guard lock(m_mutex);
    m_require_auth = required;
}

// Looked up when a stream opens and used only for "ns2pro" devices; a stream that is already open
// gets nothing.
void FakeViiper::set_player_leds_on_attach(std::optional<uint8_t> mask)
{
    std::lock_guard lock(m_mutex);
    m_leds_on_attach = mask;
}

// Acts like a server that lost its state: connections are cut, buses vanish and numbering begins
// at 1 again. The port, the key, the configured faults and the recorded requests and reports stay.
void FakeViiper::restart()
{
    {
        std::lock_guard lock(m_mutex);
        for (auto& connection : m_connections)
            ::shutdown(connection->fd, SHUT_RDWR);
        m_buses.clear();
        m_next_bus = 1;
    }
    // Called without the lock, since the wait takes it itself. It gives the serving threads up to
    // five seconds to leave their streams, and a timeout is not reported.
    wait_for_open_streams(0, std::chrono::seconds(5));
}

bool FakeViiper::has_device(uint32_t bus_id, const std::string& dev_id) const
{
    std::lock_guard lock(m_mutex);
    auto bus = m_buses.find(bus_id);
    return bus != m_buses.end() && bus->second.contains(dev_id);
}

std::string FakeViiper::ns2pro_rumble_record(const std::string& amplitudes)
{
    // Gives 34 bytes in all: the amplitudes cut or zero-filled to 32, then 01 00.
    std::string record = amplitudes.substr(0, 32);
    record.resize(32, '\0');
    return record + std::string("\x01\x00", 2);
}

std::string FakeViiper::ns2pro_led_record(uint8_t mask)
{
    // Has the rumble record's length of 34, but with 32 zero bytes, then 02 and the mask.
    return std::string(32, '\0') + '\x02' + static_cast<char>(mask);
}

std::vector<ViiperRequestRecord> FakeViiper::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<ViiperReportRecord> FakeViiper::reports() const
{
    std::lock_guard lock(m_mutex);
    return m_reports;
}

size_t FakeViiper::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

size_t FakeViiper::open_streams() const
{
    std::lock_guard lock(m_mutex);
    return m_streams.size();
}

bool FakeViiper::wait_for_reports(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // At least this many, so further reports arriving before the waiter wakes do no harm.
    return m_changed.wait_for(lock, limit, [&] { return m_reports.size() >= count; });
}

bool FakeViiper::wait_for_open_streams(size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock lock(m_mutex);
    // Exactly this many, so that waiting for 0 works; a count that is passed through only briefly
    // can be missed.
    return m_changed.wait_for(lock, limit, [&] { return m_streams.size() == count; });
}

// Writes to the stream opened last among those still open. In keyed mode each chunk becomes its
// own frame. False means no stream was open or a send failed, and chunks before the failing one
// may already have gone out.
bool FakeViiper::send_output(const std::vector<std::string>& chunks)
{
    std::shared_ptr<Connection> stream;
    {
        std::lock_guard lock(m_mutex);
        if (m_streams.empty())
            return false;
        stream = m_streams.back();
    }
    // Held for all the chunks, so no other write to this connection falls between them.
    std::lock_guard write_lock(stream->write_mutex);
    for (auto& chunk : chunks)
        if (!send_text(stream->fd, stream->session_key.empty() ? chunk : seal_frame(*stream, chunk)))
            return false;
    return true;
}

}  // namespace trv::test
