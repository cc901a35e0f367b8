// Bytes sent to the API's listener on 127.0.0.1: the request line, headers and body as Beast and our
// connection code read them, then a route that decodes the query and reads the body as JSON. Each input
// is one connection; the reply is read until the server closes it.
#include "server/http_server.hpp"
#include "server/reply.hpp"

#include <arpa/inet.h>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

namespace {

trv::HttpReply route(trv::HttpRequest& request)
{
    auto query = request.query();
    (void)trv::query_param(query, "name");
    (void)trv::query_int(query, "since");
    (void)request.header("Content-Type");
    auto body = trv::read_body(request);
    return trv::respond_json_value(body ? 200 : 400, nlohmann::json { { "path", std::string(request.path()) } });
}

uint16_t free_loopback_port()
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    ::close(fd);
    return ntohs(address.sin_port);
}

// The listener runs for the whole fuzzing process.
uint16_t server_port()
{
    static uint16_t port = [] {
        static std::atomic<bool> stop { false };
        uint16_t chosen = free_loopback_port();
        std::promise<void> listening;
        std::thread([chosen, &listening] {
            trv::HttpServeOptions options { .host = "127.0.0.1", .port = chosen, .io_timeout = std::chrono::seconds(2),
                .on_listening = [&listening] { listening.set_value(); } };
            if (!trv::serve_http(options, stop, route, {}))
                std::abort();
        }).detach();
        listening.get_future().wait();
        return chosen;
    }();
    return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server_port());
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        std::abort();
    timeval limit { .tv_sec = 10, .tv_usec = 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    for (size_t sent = 0; sent < size;) {
        ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;  // the server may refuse and close before reading everything
        sent += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) { }
    ::close(fd);
    return 0;
}
