// The baseline of bench/status_bench.sh: a bare Boost.Beast server in the shape of Beast's synchronous
// example (one thread per connection, keep-alive, read a request, write a reply) that answers every
// request with one fixed reply, the bytes the daemon sent for the same request. What the daemon costs
// beyond it is its routing, guard, token check and status building.
//
//   bare_http_server PORT REPLY_FILE    REPLY_FILE holds a whole HTTP/1.1 reply (status line, headers, body)
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/read.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

void serve(tcp::socket socket, std::shared_ptr<const std::string> reply)
{
    boost::beast::flat_buffer buffer;
    boost::beast::error_code ec;
    while (true) {
        http::request<http::empty_body> request;
        http::read(socket, buffer, request, ec);
        if (ec)
            break;
        net::write(socket, net::buffer(*reply), ec);
        if (ec || !request.keep_alive())
            break;
    }
    socket.shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bare_http_server PORT REPLY_FILE\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    auto reply = std::make_shared<const std::string>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (reply->empty()) {
        std::fprintf(stderr, "%s: no reply to answer with\n", argv[2]);
        return 1;
    }
    net::io_context context;
    tcp::acceptor acceptor(context, { net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::atoi(argv[1])) });
    std::printf("listening\n");
    std::fflush(stdout);
    while (true) {
        tcp::socket socket(context);
        acceptor.accept(socket);
        std::thread(serve, std::move(socket), reply).detach();
    }
}
