/*
 * Runs the real HTTP server on a loopback port in a second thread and talks to it over raw
 * sockets, so replies are compared byte for byte. The fixture starts serve_http, waits until it
 * listens and later stops it through a shared flag and a wake-up call. The client splits the byte
 * stream into responses and can tell a closed connection from a silent one. On these two rest the
 * tests of framing, keep-alive, streaming, deadlines, connection shares, warnings and memory use.
 * Many of them depend on timing, so the short server timeouts and the longer client limits have to
 * stay well apart.
 */
#include "server/http_server.hpp"

#include "test_support.hpp"
#include "trv/text.hpp"

#include <arpa/inet.h>
#include <condition_variable>
#include <cstring>
#include <future>
#include <latch>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace trv;
using namespace std::chrono_literals;

namespace {

// A raw TCP client to 127.0.0.1, so the tests see the bytes exactly as the server sent them. It
// connects from `source` (any address of 127.0.0.0/8) when one is given.
class Client {
public:
    // Connecting happens in the constructor, and its outcome is kept as a flag instead of failing
    // the test there.
    explicit Client(uint16_t port, const char* source = nullptr) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // The local port stays 0, so the system picks one and several clients can share a source
        // address.
        if (source) {
            sockaddr_in local {};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_fd); }

    bool connected() const { return m_connected; }
    // The assertion returns from this helper only, so a failed send is recorded but the calling
    // test goes on. Helper threads and clients that may already be closed use try_send instead.
    void send(std::string_view bytes) { ASSERT_TRUE(try_send(bytes)); }
    bool try_send(std::string_view bytes)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the test process. A partial send counts as failure too.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Everything until the server closes the connection or `limit` passes.
    std::string read_to_close(std::chrono::milliseconds limit = 3s)
    {
        // The limit starts again with each wait for bytes, so it bounds silence, not the total
        // time. Bytes already held in m_pending are not part of the result.
        std::string out;
        while (read_more(out, limit)) { }
        return out;
    }

    // One whole response (head, then a Content-Length or chunked body); "" when none came in time.
    std::string read_response(bool head_only = false, std::chrono::milliseconds limit = 3s)
    {
        // Responses are cut from m_pending, which may already hold the next one when requests were
        // pipelined, so the socket is read only if the head is not complete yet.
        size_t end;
        while ((end = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!read_more(m_pending, limit))
                return {};
        }
        // From here `end` is the offset just past the blank line, where a body would begin.
        end += 4;
        // Only this copy is lower-cased, so the header search ignores case while the returned text
        // keeps the server's spelling.
        std::string head = ascii_lower(m_pending.substr(0, end));
        // With head_only the announced body is not waited for, as HEAD replies and 100 Continue
        // have none. Waiting for it would run into the limit.
        if (!head_only && head.find("transfer-encoding: chunked") != std::string::npos) {
            // The search starts two bytes back because in an empty chunked body the CRLF before
            // the final 0 is the one that ends the head.
            while (m_pending.find("\r\n0\r\n\r\n", end - 2) == std::string::npos) {
                if (!read_more(m_pending, limit))
                    return {};
            }
            // The terminator is 7 bytes long: CRLF, the digit 0 and two more CRLFs.
            end = m_pending.find("\r\n0\r\n\r\n", end - 2) + 7;
        } else if (auto at = head.find("content-length: "); !head_only && at != std::string::npos) {
            // 16 is the length of "content-length: ", and stoul stops at the CR after the digits.
            // A head with neither header, such as a 204, ends the response at the blank line.
            end += std::stoul(head.substr(at + 16));
            while (m_pending.size() < end) {
                if (!read_more(m_pending, limit))
                    return {};
            }
        }
        std::string response = m_pending.substr(0, end);
        // Bytes beyond this response stay for the next call.
        m_pending.erase(0, end);
        return response;
    }

    // True when the server closed the connection within the limit.
    bool closed_within(std::chrono::milliseconds limit)
    {
        // What still arrives is read and dropped, since the end of the stream becomes visible only
        // after the bytes before it.
        std::string ignored;
        auto start = std::chrono::steady_clock::now();
        while (read_more(ignored, limit)) { }
        // read_more gives false both for a close and for a timeout, so the clock decides: a silent
        // open connection uses up the whole limit and yields false, a closed one returns earlier.
        return std::chrono::steady_clock::now() - start < limit;
    }

private:
    // Adds what one recv delivers. False means a timeout, an orderly close or an error, and
    // callers that care must tell them apart themselves.
    bool read_more(std::string& out, std::chrono::milliseconds limit)
    {
        // Polling first puts a bound on the wait, because recv on this blocking socket would
        // otherwise hang for as long as the server stays silent.
        pollfd watch { m_fd, POLLIN, 0 };
        if (::poll(&watch, 1, static_cast<int>(limit.count())) <= 0)
            return false;
        char buffer[65536];
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(got));
        return true;
    }

    int m_fd;
    bool m_connected = false;
    // Received bytes that read_response has not handed out yet.
    std::string m_pending;
};

// Owns one server at a time. A test that needs several calls stop_server, then resets m_stop and
// the log before the next start.
class HttpServerTest : public ::testing::Test {
protected:
    // The join has to happen even when an assertion ended the test early, because destroying a
    // joinable std::thread terminates the process.
    void TearDown() override { stop_server(); }

    void start(HttpHandler handler, std::chrono::milliseconds io_timeout = k_http_io_timeout,
        const std::function<void(HttpServeOptions&)>& adjust = {})
    {
        m_port = trv::test::free_tcp_port();
        // Fulfilled from on_listening, so start returns when clients can connect and no test has
        // to guess a delay.
        std::promise<void> listening;
        auto ready = listening.get_future();
        HttpServeOptions options {
            .host = "127.0.0.1",
            .port = m_port,
            .io_timeout = io_timeout,
            .on_listening = [&listening] { listening.set_value(); },
        };
        // Runs after the defaults are set, so a test can override any option, including the
        // timeout passed beside it.
        if (adjust)
            adjust(options);
        // Options and handler are copied into the thread, since it outlives this call. Whatever a
        // handler captures by reference must last until stop_server has joined.
        m_thread = std::thread([this, options, handler] {
            auto result = serve_http(options, m_stop, handler, [this](std::string_view level, std::string message) {
                // The server logs from its side while a test may be reading the lines, hence the
                // lock here and in log_lines.
                std::lock_guard lock(m_log_mutex);
                m_log.push_back(std::string(level) + " " + message);
            });
            // Set when serve_http returns, so tests read it after the join and need no lock.
            m_result.emplace(std::move(result));
        });
        ASSERT_EQ(ready.wait_for(3s), std::future_status::ready);
    }

    std::chrono::milliseconds stop_server()
    {
        auto start = std::chrono::steady_clock::now();
        // The flag is set before the wake-up, so a listener that wakes finds it already true. In
        // the opposite order it could look too early and go back to waiting.
        m_stop = true;
        wake_http_listeners();
        // A second call finds nothing to join, which lets a test stop the server itself before
        // TearDown does.
        if (m_thread.joinable())
            m_thread.join();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    }

    std::vector<std::string> log_lines()
    {
        // Returns a copy, so the caller can walk the lines without holding the lock.
        std::lock_guard lock(m_log_mutex);
        return m_log;
    }

    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
    // Empty while the server runs; afterwards it holds what serve_http returned.
    std::optional<Result<void>> m_result;
    std::mutex m_log_mutex;
    std::vector<std::string> m_log;
};

// The process's resident memory.
long resident_kib()
{
    std::string status = trv::test::read_text("/proc/self/status");
    // The 6 skips "VmRSS:". stol then passes over the blanks and stops at the unit, which leaves
    // the figure in KiB.
    auto at = status.find("VmRSS:");
    return std::stol(status.substr(at + 6));
}

// Under a sanitizer freed memory stays resident, so resident sizes say nothing about the server.
constexpr bool sanitized_allocator()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // GCC announces its sanitizers through these macros. Clang answers through __has_feature,
    // which needs an #if of its own because a preprocessor without it could not parse the call.
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

HttpReply echo(HttpRequest& request)
{
    // Reads up to 1 MiB. A read failure is put into a normal 200 reply as "fail: ...", so tests
    // see the reader's error text. Reading the body to its end is also what lets the connection
    // serve another request.
    auto body = request.read_body_bytes(1 << 20);
    return HttpReply {
        .status = 200,
        .headers = { { "Content-Type", "text/plain" } },
        .body = request.method + " " + request.target + " " + (body.ok() ? body.value() : "fail: " + body.error()),
    };
}

}  // namespace

TEST_F(HttpServerTest, SendsExactlyTheReplysHeadersInOrder)
{
    const std::string body = "{\"error\":\"Неизвестный маршрут\"}";
    HttpRequest seen;
    // `seen` is filled on the server's side and looked at only after the response has arrived,
    // when the handler is done with it.
    start([&seen, body](HttpRequest& request) {
        seen = request;
        return HttpReply {
            .status = 404,
            .headers = {
                { "Content-Type", "application/json; charset=utf-8" },
                { "Access-Control-Allow-Origin", "*" },
                { "Cache-Control", "no-store" },
            },
            .body = body,
        };
    });
    Client client(m_port);
    client.send("GET /api/v1/status?token=a%20b HTTP/1.1\r\nHost: x\r\nauthorization: Bearer t\r\n\r\n");
    // The handler's three headers come first and unchanged, and the server adds Content-Length
    // alone. That length counts bytes, and the Cyrillic text has more bytes than letters.
    EXPECT_EQ(client.read_response(),
        "HTTP/1.1 404 Not Found\r\n"
        "Content-Type: application/json; charset=utf-8\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Cache-Control: no-store\r\n"
        "Content-Length: "
            + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(seen.method, "GET");
    // The target is handed over undecoded, with %20 and the query intact, and header names keep
    // the spelling the client used.
    EXPECT_EQ(seen.target, "/api/v1/status?token=a%20b");
    EXPECT_EQ(seen.peer, "127.0.0.1");
    EXPECT_EQ(seen.headers, (HttpHeaders { { "Host", "x" }, { "authorization", "Bearer t" } }));
    // A 404 is an ordinary reply and is not logged, so the listening line stands alone.
    EXPECT_EQ(log_lines(), std::vector<std::string> { "info HTTP API на http://127.0.0.1:" + std::to_string(m_port) });
}

TEST_F(HttpServerTest, KeepAliveServesSeveralRequestsOnOneConnection)
{
    start(echo);
    Client client(m_port);
    client.send("POST /a HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello");
    // "POST /a hello" is 13 bytes: 4 + 1 + 2 + 1 + 5.
    EXPECT_EQ(client.read_response(),
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 13\r\n\r\nPOST /a hello");
    // Chunks of 3 and 2 bytes must reach the handler joined as "abcde", without their size lines.
    client.send("PUT /b HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    EXPECT_TRUE(client.read_response().ends_with("\r\n\r\nPUT /b abcde"));
    // A reply to HEAD carries the length but no body; the next reply must still frame correctly.
    client.send("HEAD /c HTTP/1.1\r\n\r\nBREW /d HTTP/1.1\r\n\r\n");
    // Content-Length 8 is the length of "HEAD /c ", the body the handler made and the server held
    // back. If it had been sent, the next read would start with it.
    EXPECT_EQ(client.read_response(true), "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 8\r\n\r\n");
    // An unknown method reaches the handler like any other.
    EXPECT_TRUE(client.read_response().ends_with("\r\n\r\nBREW /d "));
}

TEST_F(HttpServerTest, UnreadBodyOrCloseRequestEndsTheConnection)
{
    start([](HttpRequest& request) {
        // Asks for at most 3 of the 10 bytes. What is left could be taken for the start of a next
        // request, so the server has to close.
        if (request.target == "/part")
            (void)request.read_body_bytes(3);
        return HttpReply { .status = 204 };
    });
    {
        Client client(m_port);
        client.send("POST /part HTTP/1.1\r\nContent-Length: 10\r\n\r\n0123456789");
        // The client sees the close announced in a header, and a 204 carries no Content-Length.
        EXPECT_EQ(client.read_to_close(), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    }
    {
        Client client(m_port);
        client.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(client.read_to_close(), "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    }
    {
        Client client(m_port);
        client.send("GET / HTTP/1.0\r\n\r\n");
        // Closing is the default in HTTP/1.0, so the reply needs no Connection header.
        EXPECT_EQ(client.read_to_close(), "HTTP/1.0 204 No Content\r\n\r\n");
    }
}

TEST_F(HttpServerTest, StreamedReplyIsChunked)
{
    start([](HttpRequest&) {
        return HttpReply {
            .headers = { { "Content-Type", "audio/L16;rate=8000;channels=1" }, { "Cache-Control", "no-store" } },
            .stream =
                [](const ChunkSink& write) {
                    write("ab");
                    // An empty write must not produce a chunk, because a chunk of size 0 ends the
                    // stream and "cde" would be lost.
                    write("");
                    write("cde");
                },
        };
    });
    Client client(m_port);
    client.send("GET /api/v1/audio/stream HTTP/1.1\r\n\r\n");
    // One chunk per non-empty write, then the terminating chunk once the stream function returns.
    // There is no Content-Length, as the size is not known in advance.
    EXPECT_EQ(client.read_response(),
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: audio/L16;rate=8000;channels=1\r\n"
        "Cache-Control: no-store\r\n"
        "Transfer-Encoding: chunked\r\n"
        "\r\n"
        "2\r\nab\r\n3\r\ncde\r\n0\r\n\r\n");
}

TEST_F(HttpServerTest, ExpectContinueIsAnsweredWhenTheBodyIsRead)
{
    start(echo);
    Client client(m_port);
    client.send("POST /up HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n");
    // echo asks for the body, and that brings out the interim reply. The client holds its two
    // bytes back until then, so a server that did not send it would leave both sides waiting.
    EXPECT_EQ(client.read_response(true), "HTTP/1.1 100 Continue\r\n\r\n");
    client.send("ok");
    EXPECT_TRUE(client.read_response().ends_with("POST /up ok"));
}

TEST_F(HttpServerTest, SlowRequestDoesNotHoldUpOthers)
{
    std::promise<void> release;
    // Shared, because both slow handlers wait on the same release. Their 5 s cap lets the test end
    // even if the release is not reached.
    auto released = release.get_future().share();
    start([released](HttpRequest& request) {
        if (request.target == "/slow")
            released.wait_for(5s);
        return HttpReply { .body = request.target };
    });
    Client slow_one(m_port), slow_two(m_port), fast(m_port);
    slow_one.send("GET /slow HTTP/1.1\r\n\r\n");
    slow_two.send("GET /slow HTTP/1.1\r\n\r\n");
    fast.send("GET /fast HTTP/1.1\r\n\r\n");
    // The 2 s limit is shorter than the 5 s hold, so a server that handled requests one after
    // another would fail here.
    EXPECT_TRUE(fast.read_response(false, 2s).ends_with("/fast"));
    release.set_value();
    EXPECT_TRUE(slow_one.read_response().ends_with("/slow"));
    EXPECT_TRUE(slow_two.read_response().ends_with("/slow"));
}

TEST_F(HttpServerTest, StopFlagEndsTheListenerAndFreesThePort)
{
    start(echo);
    // The time covers the wake-up and the join. No client is connected, so it measures how fast
    // the listener itself reacts.
    auto took = stop_server();
    EXPECT_LT(took, 1500ms);
    ASSERT_TRUE(m_result.has_value());
    // Being asked to stop is a success, not an error.
    EXPECT_TRUE(m_result->ok());

    int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(m_port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding without SO_REUSEADDR works only if the listening socket is really closed. No
    // connection was accepted, so none can linger on the port.
    EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(probe);
}

TEST_F(HttpServerTest, BindFailureNamesTheAddressAndTheSystemError)
{
    uint16_t port = trv::test::free_tcp_port();
    int blocker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The blocker holds the port and listens before the server tries, which makes the failure
    // certain.
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(blocker, 1), 0);

    std::atomic<bool> stop { false };
    std::vector<std::string> logged;
    // Called on the test's own thread, since a failed bind must return by itself; the stop flag
    // stays false throughout.
    auto result = serve_http(HttpServeOptions { .host = "127.0.0.1", .port = port }, stop, echo,
        [&logged](std::string_view, std::string message) { logged.push_back(message); });
    ::close(blocker);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "HTTP 127.0.0.1:" + std::to_string(port) + ": " + system_error_text(EADDRINUSE));
    // The listening line belongs to a successful start, and the failure is left to the caller to
    // report.
    EXPECT_TRUE(logged.empty());
}

TEST_F(HttpServerTest, SilentOrSlowClientsAreDroppedAfterTheTimeout)
{
    start(echo, 300ms);
    // Four ways to be slow: nothing sent, half a head, quiet after a served request, and a head
    // arriving byte by byte.
    Client silent(m_port), half_head(m_port), idle(m_port), dribbling(m_port);
    half_head.send("GET / HTTP/1.1\r\nHost: x\r\n");
    idle.send("GET / HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(idle.read_response().empty());
    // A byte every 100 ms never lets a single read wait 300 ms, but the head as a whole is late.
    std::thread dribble([&dribbling] {
        // The text has 20 bytes and no blank line, so it would take about 2 s and still not be a
        // whole head. Sending stops as soon as the server has closed.
        for (char ch : std::string("GET / HTTP/1.1\r\nX: a")) {
            if (!dribbling.try_send(std::string_view(&ch, 1)))
                break;
            std::this_thread::sleep_for(100ms);
        }
    });
    EXPECT_TRUE(silent.closed_within(2s));
    EXPECT_TRUE(half_head.closed_within(2s));
    EXPECT_TRUE(idle.closed_within(2s));
    EXPECT_TRUE(dribbling.closed_within(2s));
    // The thread uses a client of this scope, so it is joined before that client goes away.
    dribble.join();

    Client late_body(m_port);
    // Three of ten announced bytes arrive. The head was complete, so the handler runs and reports
    // the failed read in its reply, unlike the clients above, which are just closed.
    late_body.send("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc");
    EXPECT_TRUE(late_body.read_response().find("POST / fail: ") != std::string::npos);
}

TEST_F(HttpServerTest, UnreadableTrailerIsABodyReadFailure)
{
    start(echo);
    Client client(m_port);
    // The data chunk is complete and small; it is the 70,000-byte trailer field after it that
    // exceeds the parser's limit.
    client.send("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-T: " + std::string(70'000, 'a')
        + "\r\n\r\n");
    auto response = client.read_response();
    // The status is 200 because echo turns the failure into text. The server leaves it to the
    // handler what a failed body means.
    EXPECT_TRUE(response.starts_with("HTTP/1.1 200 OK\r\n")) << response;
    EXPECT_NE(response.find("POST /x fail: field value too large"), std::string::npos) << response;
    EXPECT_TRUE(client.closed_within(2s)) << "the rest of the request cannot be trusted";
}

TEST_F(HttpServerTest, MalformedRequestGets400AndAWarning)
{
    start(echo);
    Client client(m_port);
    // A header line without a colon cannot be parsed, so the handler is not called and the server
    // answers 400 itself.
    client.send("GET / HTTP/1.1\r\nBad Header\r\n\r\n");
    EXPECT_EQ(client.read_to_close(), "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    auto lines = log_lines();
    // The first line is the one about listening, the second the warning.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("warn HTTP: ")) << lines[1];
}

TEST_F(HttpServerTest, RepeatedWarningsOfOnePeerAreCounted)
{
    start(echo);
    // Every round opens a new connection, so the count has to be kept per peer address; one kept
    // per connection would let 50 warnings through.
    for (int i = 0; i < 50; ++i) {
        Client client(m_port);
        client.send("GET / HTTP/1.1\r\nBad Header\r\n\r\n");
        EXPECT_TRUE(client.read_to_close().starts_with("HTTP/1.1 400 Bad Request\r\n")) << i;
    }
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u) << "one warning a minute from 127.0.0.1; the rest are counted";
    EXPECT_TRUE(lines[1].starts_with("warn HTTP: ")) << lines[1];
}

// At a full share the connection that has waited longest without a request in flight is closed to
// admit the newcomer; waiting begins at accept, and again after each reply on a kept-alive connection.
// Before, the newcomer was closed, so idle connections from one address could keep everyone out.
TEST_F(HttpServerTest, AtAFullShareTheConnectionIdleLongestMakesRoom)
{
    struct Case {
        const char* name;
        bool loopback_public;
        const char* other_address;  // a newcomer from here finds its own share free
    };
    const Case cases[] = {
        { "all peers", false, nullptr },
        { "public peers", true, nullptr },
        { "one address", false, "127.0.0.2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool by_address = c.other_address != nullptr;
        start(echo, k_http_io_timeout, [&](HttpServeOptions& options) {
            // The share under test gets room for 3. The address share is 10 when it is not being
            // tested, and the public limit has no effect while loopback counts as private.
            options.max_connections = by_address ? 10 : 3;
            options.max_public_connections = 3;
            options.max_connections_per_address = by_address ? 3 : 10;
            // `c` is captured by reference, which holds because the server is stopped before the
            // loop moves on.
            options.is_private_peer = [&c](std::string_view) { return !c.loopback_public; };
        });
        Client first(m_port, "127.0.0.1"), second(m_port, "127.0.0.1"), third(m_port, "127.0.0.1");
        // Gives the server time to accept all three, so their waits begin before the first request
        // is served.
        std::this_thread::sleep_for(200ms);
        // The reply restarts the first connection's wait, so the second, accepted next and still
        // unused, becomes the longest waiting.
        first.send("GET /first HTTP/1.1\r\n\r\n");
        EXPECT_NE(first.read_response().find("GET /first "), std::string::npos);

        Client newcomer(m_port, "127.0.0.1");
        newcomer.send("GET /new HTTP/1.1\r\n\r\n");
        EXPECT_NE(newcomer.read_response().find("GET /new "), std::string::npos);
        EXPECT_TRUE(second.closed_within(2s)) << "idle since its accept, the longest";
        // A false result here means the whole 200 ms passed without a close.
        EXPECT_FALSE(first.closed_within(200ms));
        EXPECT_FALSE(third.closed_within(200ms));
        // Not being closed is not enough: the survivor must still be served.
        third.send("GET /third HTTP/1.1\r\n\r\n");
        EXPECT_NE(third.read_response().find("GET /third "), std::string::npos);
        if (by_address) {
            // The first address still fills its share with three connections, so this shows that
            // the newcomer is counted under its own address.
            Client other(m_port, c.other_address);
            other.send("GET /other HTTP/1.1\r\n\r\n");
            EXPECT_NE(other.read_response().find("GET /other "), std::string::npos);
            EXPECT_FALSE(first.closed_within(200ms)) << "another address's newcomer closes nothing";
        }
        EXPECT_EQ(log_lines(), std::vector<std::string> { "info HTTP API на http://127.0.0.1:" + std::to_string(m_port) })
            << "making room is not worth a warning";
        // Stopped before the flag and the log are reset; resetting m_stop first could let the
        // running listener miss the stop.
        stop_server();
        m_stop = false;
        m_log.clear();
    }
}

// A full share whose connections all have a whole request in hand closes newcomers at accept.
TEST_F(HttpServerTest, ConnectionsBeyondABusyCapAreClosedAtAccept)
{
    struct Case {
        const char* name;
        bool loopback_public;  // the guard refuses 127.0.0.1, so every client uses the public share
        // How many busy connections fill the share under test.
        size_t held;
        const char* warning;
    };
    const Case cases[] = {
        { "all peers", false, 4, "warn HTTP: уже открыто соединений: 4; новые закрываются сразу" },
        { "public peers", true, 2, "warn HTTP: уже открыто соединений из публичных сетей: 2; новые из них закрываются сразу" },
        { "one address", false, 3, "warn HTTP: уже открыто соединений с адреса 127.0.0.1: 3; новые с него закрываются сразу" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held requests wait in the handler until released; `entered` counts them in.
        std::mutex mutex;
        // Serves both directions: handlers announce that they have entered, and the test announces
        // the release.
        std::condition_variable changed;
        size_t entered = 0;
        bool released = false;
        start(
            [&](HttpRequest& request) {
                if (request.target == "/held") {
                    std::unique_lock lock(mutex);
                    ++entered;
                    changed.notify_all();
                    // The predicate guards against spurious wake-ups, and the 10 s cap keeps a
                    // failed test from hanging.
                    changed.wait_for(lock, 10s, [&] { return released; });
                }
                return echo(request);
            },
            k_http_io_timeout,
            [&c](HttpServeOptions& options) {
                // The limits differ (4, 2 and 3), so each row reaches one of them first. Four
                // clients over two addresses are 2 per address, under 3; two public ones are 1 per
                // address; three from one address stay under the total of 4.
                options.max_connections = 4;
                options.max_public_connections = 2;
                options.max_connections_per_address = 3;
                options.is_private_peer = [&c](std::string_view) { return !c.loopback_public; };
            });
        // Spread over addresses where the address's share is not the one tested.
        const char* sources[] = { "127.0.0.1", "127.0.0.2" };
        std::vector<std::unique_ptr<Client>> busy;
        for (size_t i = 0; i < c.held; ++i) {
            // A held count of 3 marks the address row, where all clients must share one source.
            busy.push_back(std::make_unique<Client>(m_port, c.held == 3 ? "127.0.0.1" : sources[i % 2]));
            busy.back()->send("GET /held HTTP/1.1\r\n\r\n");
        }
        {
            std::unique_lock lock(mutex);
            // Until a whole request is in, a connection may still be closed to make room. Waiting
            // for the handlers makes the share really full of busy ones.
            ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return entered == c.held; }));
        }
        for (int i = 0; i < 3; ++i) {
            Client refused(m_port, "127.0.0.1");
            // The server may already have closed the connection, so a failed send is accepted
            // here.
            refused.try_send("GET / HTTP/1.1\r\n\r\n");
            // Refusal is a bare close: no status line is sent.
            EXPECT_EQ(refused.read_to_close(2s), "") << i;
        }
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        for (auto& client : busy)
            EXPECT_NE(client->read_response().find("GET /held "), std::string::npos) << "busy connections are served";
        // Destroying the last client closes its socket and so offers one slot.
        busy.pop_back();
        // Answered, the others wait for their next request and may make room; the closed one's thread
        // gives its slot back once it sees the close.
        std::string later_response;
        // The slot comes back at a moment the test cannot see, hence up to 30 tries of 1 s each.
        for (int attempt = 0; attempt < 30 && later_response.empty(); ++attempt) {
            Client later(m_port);
            later.try_send("GET /later HTTP/1.1\r\n\r\n");
            later_response = later.read_response(false, 1s);
        }
        EXPECT_NE(later_response.find("GET /later "), std::string::npos);

        auto lines = log_lines();
        // std::count matches the full text, so the right share, its number and the single
        // occurrence are checked together.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.warning), 1) << "one line for the three refusals";
        stop_server();
        m_stop = false;
        m_log.clear();
    }
}

// At a full share a request whose head is still arriving makes room like an idle connection, while one
// whose whole request has arrived keeps its place. Before, bytes in hand protected a connection, so
// stalled heads kept everyone out.
TEST_F(HttpServerTest, AStalledHeadMakesRoomButAnArrivedRequestDoesNot)
{
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> held { 0 };
    start(
        [&](HttpRequest& request) {
            if (request.target == "/held") {
                // Counts requests that reached the handler, which proves that the whole request
                // has arrived.
                ++held;
                released.wait_for(10s);
            }
            return echo(request);
        },
        k_http_io_timeout, [](HttpServeOptions& options) { options.max_connections_per_address = 2; });
    Client arrived(m_port), stalled(m_port);
    arrived.send("GET /held HTTP/1.1\r\n\r\n");
    // The blank line is missing, so the head stays unfinished however long the test takes.
    stalled.send("GET /stalled HTTP/1.1\r\n");
    // Waits up to 5 s (500 times 10 ms) for the held request. Without this the newcomer could come
    // while both connections still count as waiting.
    for (int i = 0; i < 500 && held.load() == 0; ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(held.load(), 1);

    Client newcomer(m_port);
    newcomer.send("GET /new HTTP/1.1\r\n\r\n");
    EXPECT_NE(newcomer.read_response().find("GET /new "), std::string::npos);
    // Of the two it is the stalled one that went, although it was opened later than the one kept.
    EXPECT_TRUE(stalled.closed_within(2s));
    release.set_value();
    EXPECT_NE(arrived.read_response().find("GET /held "), std::string::npos);
}

// A request's head must be whole soon after its first byte, however steadily it trickles in, while a
// connection may wait the longer I/O limit for a request to begin.
TEST_F(HttpServerTest, HeadsMustArriveWithinTheHeaderDeadline)
{
    // Only the head deadline is shortened. The general I/O limit stays at its default, so a close
    // within the test comes from the head deadline.
    start(echo, k_http_io_timeout, [](HttpServeOptions& options) { options.header_timeout = 300ms; });
    Client idle(m_port), half_head(m_port), dribbling(m_port);
    half_head.send("GET / HTTP/1.1\r\nHost: x\r\n");
    std::atomic<bool> stop_dribbling { false };
    std::thread dribble([&] {
        // A complete header line every 50 ms, but no blank line, so the head keeps growing without
        // an end. The failing send or the flag ends the loop.
        for (int i = 0; !stop_dribbling && dribbling.try_send(i == 0 ? "GET / HTTP/1.1\r\n" : "X: a\r\n"); ++i)
            std::this_thread::sleep_for(50ms);
    });
    EXPECT_TRUE(half_head.closed_within(10s));
    EXPECT_TRUE(dribbling.closed_within(10s));
    stop_dribbling = true;
    dribble.join();
    // This client had sent nothing, so its head deadline had not begun, and its first request is
    // served after the others were dropped.
    idle.send("GET /idle HTTP/1.1\r\n\r\n");
    EXPECT_NE(idle.read_response().find("GET /idle "), std::string::npos);
}

TEST_F(HttpServerTest, TricklingBodyFailsAtTheWholeBodyDeadline)
{
    // The body limit of 800 ms is longer than the 300 ms for a single read, so steady bytes pass
    // the second and run into the first.
    start(echo, 300ms, [](HttpServeOptions& options) { options.body_timeout = 800ms; });
    Client client(m_port);
    client.send("POST /slow HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
    auto started = std::chrono::steady_clock::now();
    // A byte every 100 ms never lets one read wait 300 ms; 100 bytes would take 10 s.
    std::thread trickle([&client] {
        for (int i = 0; i < 100 && client.try_send("x"); ++i)
            std::this_thread::sleep_for(100ms);
    });
    auto response = client.read_response(false, 5s);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_NE(response.find("POST /slow fail: "), std::string::npos) << response;
    // Far below the 10 s the full body would need, yet with room over 800 ms for a loaded machine.
    EXPECT_LT(took, 3s);
    EXPECT_TRUE(client.closed_within(3s));
    // Ends soon after the close, since the next failing send leaves the loop.
    trickle.join();
}

// The body buffer grows with the bytes that came: 100 clients announcing a megabyte each and sending
// nothing held 256 KiB of zeroed buffer each before (25 MiB in all).
TEST_F(HttpServerTest, AnnouncedBodyLengthReservesNoMemory)
{
    if (sanitized_allocator())
        GTEST_SKIP() << "the sanitizers' allocators keep freed and shadow memory resident";
    start(echo);
    auto before = resident_kib();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 100; ++i) {
        clients.push_back(std::make_unique<Client>(m_port));
        // 1,000,000 lies under echo's limit of 1,048,576, so the handler accepts the length and
        // waits for the rest instead of refusing at once.
        clients.back()->send("POST / HTTP/1.1\r\nContent-Length: 1000000\r\n\r\nx");
    }
    // Time for the handlers to start reading and to allocate whatever they would allocate.
    std::this_thread::sleep_for(1s);
    // 12,000 KiB over 100 connections is 120 KiB each; a buffer of 256 KiB per connection would
    // add 25,600.
    EXPECT_LT(resident_kib() - before, 12'000);
}

// Connection threads that free many small blocks leave them in malloc's free lists, where the system
// cannot have them: after bursts an idle daemon kept hundreds of megabytes it no longer used. Once the
// burst's connections have ended, the free memory goes back, also when it lies below a block still in
// use (a cache entry, say), which malloc alone never gives back.
TEST_F(HttpServerTest, MemoryFreedByABurstIsReturnedToTheSystem)
{
    if (sanitized_allocator())
        GTEST_SKIP() << "the sanitizers' allocators keep freed and shadow memory resident";
    constexpr int k_clients = 8;
    std::mutex kept_mutex;
    // These strings outlive their requests, so a used block stays in the heap among the freed
    // ones.
    std::vector<std::unique_ptr<std::string>> kept;
    // A latch can be used once, so each round puts a new one here before its first request is
    // sent.
    std::optional<std::latch> all_in;
    start([&](HttpRequest& request) {
        // Side by side, so that the threads allocate in arenas of their own.
        all_in->arrive_and_wait();
        // 40 characters do not fit into the string's inline buffer, so each element is a heap
        // block. Eight handlers with 200,000 of them hold 64 MB in characters alone.
        std::vector<std::string> blocks;
        for (int i = 0; i < 200'000; ++i)
            blocks.emplace_back(40, 'x');
        std::lock_guard lock(kept_mutex);
        // Allocated while the burst's blocks are still alive. They are freed when the handler
        // returns, and this one remains.
        kept.push_back(std::make_unique<std::string>(40, 'k'));
        return HttpReply { .body = request.target };
    });
    // The second round shows that the memory goes back after a later burst too, not just the first
    // time.
    for (const char* target : { "/below-a-kept-block", "/again" }) {
        SCOPED_TRACE(target);
        all_in.emplace(k_clients);
        auto before = resident_kib();
        {
            // The scope closes the clients, and Connection: close ends the server's side, so the
            // connections are finished before the measuring starts.
            std::vector<std::unique_ptr<Client>> clients;
            for (int i = 0; i < k_clients; ++i) {
                clients.push_back(std::make_unique<Client>(m_port));
                clients.back()->send("GET " + std::string(target) + " HTTP/1.1\r\nConnection: close\r\n\r\n");
            }
            for (auto& client : clients)
                EXPECT_NE(client->read_to_close(10s).find(target), std::string::npos);
        }
        auto deadline = std::chrono::steady_clock::now() + 10s;
        long grown = resident_kib() - before;
        // The memory goes back some time after the last connection ends, so the size is polled for
        // up to 10 s instead of being read once.
        while (grown > 16'000 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            grown = resident_kib() - before;
        }
        EXPECT_LE(grown, 16'000) << "KiB still held after the burst";
    }
}
