/*
 * Serves canned HTTP answers on loopback from one background thread, which takes a connection,
 * reads one request, records it, looks up the answer, sends it and closes. Tests set files and the
 * fallback and read the log from their own thread, so those three are guarded by m_mutex. The lock
 * is held for a lookup or a copy but not during socket work or a delay, so a slow answer does not
 * block the test's calls.
 */
#include "fake_file_server.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace trv::test {

namespace {

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string trim_spaces(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

// The phrase is only for people reading the reply; clients go by the number, so an unlisted status
// still works with the placeholder.
const char* reason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

// Reads up to the blank line that ends the head; what came after it is the start of the body.
std::optional<std::string> read_head(int connection, std::string& head)
{
    // A recv can run past the blank line. For "GET / HTTP/1.1\r\n\r\nab" the function returns the
    // request line and leaves "ab" in head for read_body.
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        // A closed connection, an error or the receive timeout gives up on the request. The size
        // is tested before appending, so a head can exceed 64 KiB by at most one buffer.
        if (n <= 0 || head.size() > 64 * 1024)
            return std::nullopt;
        head.append(buffer, static_cast<size_t>(n));
    }
    size_t end = head.find("\r\n\r\n");
    std::string first = head.substr(0, end);
    head.erase(0, end + 4);
    return first;
}

// The rest of a body announced by Content-Length.
void read_body(int connection, RecordedRequest& request, std::string started)
{
    auto length = request.header("content-length");
    // Without Content-Length the body counts as empty, and nothing further is read.
    size_t wanted = length ? std::stoul(*length) : 0;
    char buffer[4096];
    while (started.size() < wanted) {
        ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        started.append(buffer, static_cast<size_t>(n));
    }
    // If the client stopped early, this is shorter than announced; bytes beyond the announced
    // length are cut off.
    request.body = started.substr(0, wanted);
}

RecordedRequest parse_head(const std::string& head)
{
    RecordedRequest request;
    size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    size_t space = first.find(' ');
    request.method = first.substr(0, space);
    // The target lies between the first and the last space: "GET /a?x=1 HTTP/1.1" gives "/a?x=1",
    // query included.
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    size_t start = line_end == std::string::npos ? head.size() : line_end + 2;
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string::npos)
            end = head.size();
        std::string line = head.substr(start, end - start);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
            request.headers.emplace_back(trim_spaces(line.substr(0, colon)), trim_spaces(line.substr(colon + 1)));
        start = end + 2;
    }
    return request;
}

void send_all(int connection, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error. Without it SIGPIPE
        // would by default end the whole test process.
        ssize_t n = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name))
            return value;
    }
    return std::nullopt;
}

// The address is zeroed, so port 0 lets the kernel pick a free port and getsockname reads it back.
// The thread starts last, once m_port is set, which is why base() can read the port without a
// lock.
FakeFileServer::FakeFileServer()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0
        || ::listen(m_listener, 16) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        throw std::runtime_error("fake file server: cannot listen on 127.0.0.1");
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { serve(); });
}

// The thread has to be joined before the listener is closed, as it still polls that descriptor. An
// idle server notices m_stop within about 50 ms; one busy with a request finishes it first.
FakeFileServer::~FakeFileServer()
{
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

std::string FakeFileServer::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string FakeFileServer::add_file(const std::string& path, FakeResponse response)
{
    std::lock_guard lock(m_mutex);
    m_files[path] = std::move(response);
    return base() + path;
}

void FakeFileServer::set_fallback(Fallback fallback)
{
    std::lock_guard lock(m_mutex);
    m_fallback = std::move(fallback);
}

std::vector<RecordedRequest> FakeFileServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

// Works on the copy from requests() and takes no lock itself, since m_mutex is not recursive.
std::vector<std::string> FakeFileServer::requested_paths() const
{
    std::vector<std::string> paths;
    for (const auto& request : requests())
        paths.push_back(request.target);
    return paths;
}

void FakeFileServer::serve()
{
    while (!m_stop) {
        pollfd waiting { .fd = m_listener, .events = POLLIN, .revents = 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        // Limits each recv to five seconds, so a client that connects and sends nothing cannot
        // hold the only server thread forever.
        timeval limit { .tv_sec = 5, .tv_usec = 0 };
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        answer(connection);
        ::close(connection);
    }
}

// A file wins over the fallback, and an empty fallback result becomes 404. The fallback runs with
// m_mutex held, so it must not call the server's locking methods, or it would deadlock.
FakeResponse FakeFileServer::response_for(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    auto file = m_files.find(path);
    if (file != m_files.end())
        return file->second;
    if (m_fallback) {
        if (auto response = m_fallback(path))
            return *response;
    }
    return { .status = 404, .body = "{\"message\":\"Not Found\"}" };
}

void FakeFileServer::answer(int connection)
{
    std::string rest;
    auto head = read_head(connection, rest);
    if (!head)
        return;
    RecordedRequest request = parse_head(*head);
    read_body(connection, request, std::move(rest));
    {
        // Recorded before the reply goes out, so a test that has received its answer also finds
        // the request in the log.
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
    }
    // The lookup drops the query, so "/a?page=2" finds "/a", while the log keeps the target as
    // sent.
    FakeResponse response = response_for(request.target.substr(0, request.target.find('?')));
    if (response.delay.count() > 0)
        std::this_thread::sleep_for(response.delay);
    std::string reply = "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
    // A 204 has neither length nor body. Otherwise content_length may differ from the real size:
    // announcing 10 for 7 bytes makes the client see the connection end too early.
    if (response.status != 204)
        reply += "Content-Length: " + std::to_string(response.content_length.value_or(response.body.size())) + "\r\n";
    reply += "Connection: close\r\n";
    for (const auto& [name, value] : response.headers)
        reply += name + ": " + value + "\r\n";
    reply += "\r\n";
    send_all(connection, reply);
    if (response.status != 204)
        send_all(connection, response.body);
    ::shutdown(connection, SHUT_WR);
}

}  // namespace trv::test
