/*
 * Imitates Home Assistant's HTTP and WebSocket interfaces on loopback. An accept thread gives each
 * connection a thread of its own, where a FakeHaSession records each request, takes a copy of the
 * settings and answers from it. One mutex guards the settings, the records, the login counter and
 * the set of open descriptors, so tests can change or read them while clients are connected. A new
 * setting takes effect with the next request; a WebSocket exchange keeps the copy it began with.
 * The destructor wakes every blocked thread and joins them all.
 */
#include <utility>  // Boost.Asio 1.74 under g++ 12 needs it before its own headers

#include "fake_home_assistant.hpp"
#include "fake_home_assistant_rules.hpp"

#include <arpa/inet.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace trv::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Everything a test can configure, kept in one struct so that a session can copy it whole under
// the lock. A setter called in the middle of a request then cannot mix old and new values in one
// answer.
struct FakeHomeAssistant::Knobs {
    std::string token;
    std::string states = "[]";
    // Empty until set_areas() fills it, so a template request before that gets an empty 200
    // answer.
    std::string template_reply;
    std::string dashboard_reply = R"({"id":1,"type":"result","success":true,"result":{"views":[]}})";
    std::map<std::string, FakeHaResponse> responses;
    bool admin = true;
    bool silent = false;
    bool frames_before_greeting = false;
};

namespace {

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& ch : out)
        ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
    return out;
}

// Turns "light%2Ekitchen" into "light.kitchen". A percent sign with fewer than two characters
// after it is copied as it stands, and a plus sign stays a plus.
std::string percent_decode(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A reply of exactly this size still passes, since only a larger one is refused. The error text in
// answer() spells out the same number, so the two have to change together.
constexpr size_t k_template_output_cap = 262'144;  // characters a template may render

FakeHaResponse json_response(unsigned status, std::string body) { return { .status = status, .body = std::move(body) }; }

}  // namespace

// One accepted connection: HTTP requests until the client closes, or the WebSocket exchange.
struct FakeHaSession {
    FakeHomeAssistant& fake;
    asio::io_context io;
    tcp::socket socket;
    beast::flat_buffer buffer;

    // The socket takes over the descriptor and closes it when the session is destroyed. io is
    // declared before the socket because the socket is built on it and must be destroyed first.
    FakeHaSession(FakeHomeAssistant& owner, int fd) : fake(owner), socket(io, tcp::v4(), fd) {}

    // Returns a copy, so the lock is not held while the session reads from or writes to the
    // network.
    FakeHomeAssistant::Knobs knobs()
    {
        std::lock_guard lock(fake.m_mutex);
        return *fake.m_knobs;
    }

    // Handles requests one after another on a kept-alive connection. A read error ends the loop,
    // whether the client closed or the destructor shut the socket down. The buffer belongs to the
    // session because a read may already contain the start of the next request.
    void run()
    {
        beast::error_code ec;
        for (;;) {
            http::request<http::string_body> request;
            http::read(socket, buffer, request, ec);
            if (ec)
                return;
            record(request);
            auto current = knobs();
            // The request has been recorded by now, so a test can see that it arrived. The
            // connection then stays open without an answer until the fake is destroyed, even if
            // silent is switched off meanwhile.
            if (current.silent)
                return fake.wait_until_stopped();
            std::string path(request.target().substr(0, request.target().find('?')));
            // Fixed answers come before the token check and the upgrade check, so set_response()
            // can override any path, "/api/websocket" included, whatever token the client sends.
            if (auto fixed = current.responses.find(path); fixed != current.responses.end()) {
                if (!reply(request, fixed->second))
                    return;
                continue;
            }
            if (websocket::is_upgrade(request) && path == "/api/websocket")
                return websocket_exchange(std::move(request), current);
            if (!reply(request, answer(request, path, current)))
                return;
        }
    }

    void record(const http::request<http::string_body>& request)
    {
        // The entry is built before locking, so the mutex is held only while it is appended.
        FakeHaRequest seen { .method = std::string(request.method_string()), .target = std::string(request.target()), .body = request.body() };
        for (const auto& field : request)
            seen.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        std::lock_guard lock(fake.m_mutex);
        fake.m_requests.push_back(std::move(seen));
    }

    // Checks the token before the path, so a wrong token gets 401 even for an address that does
    // not exist. What no branch recognises, including a known path with the wrong method, ends in
    // the 404 at the bottom.
    FakeHaResponse answer(const http::request<http::string_body>& request, const std::string& path, const FakeHomeAssistant::Knobs& current)
    {
        if (request[http::field::authorization] != "Bearer " + current.token)
            return refused_login();
        bool get = request.method() == http::verb::get;
        bool post = request.method() == http::verb::post;
        if (get && path == "/api/")
            return json_response(200, R"({"message":"API running."})");
        if (get && path == "/api/states")
            return json_response(200, current.states);
        if (get && path.starts_with("/api/states/")) {
            // 12 is the length of "/api/states/", so the rest is the entity id, which a client may
            // have percent-encoded.
            auto entity = fake_ha_entity(current.states, percent_decode(path.substr(12)));
            if (!entity.is_null())
                return json_response(200, entity.dump());
            return json_response(404, R"({"message":"Entity not found."})");
        }
        if (post && path == "/api/template") {
            // A valid token without admin rights gets the same 401 as a wrong one and also counts
            // as a failed login.
            if (!current.admin)
                return refused_login();
            if (current.template_reply.size() > k_template_output_cap)
                return json_response(400, R"({"message":"Error rendering template: Template output exceeded maximum size of 262144 characters"})");
            return { .status = 200, .body = current.template_reply, .content_type = "text/plain" };
        }
        if (post && path.starts_with("/api/services/"))
            return fake_ha_service_call(path, request.body(), current.states);
        return json_response(404, R"({"message":"Not found"})");
    }

    // Takes the mutex to count the refusal, so callers must not hold it. The WebSocket exchange
    // calls it for the count alone and drops the response.
    FakeHaResponse refused_login()
    {
        std::lock_guard lock(fake.m_mutex);
        fake.m_failed_logins += 1;
        return { .status = 401, .body = "401: Unauthorized", .content_type = "text/plain; charset=utf-8" };
    }

    bool reply(const http::request<http::string_body>& request, const FakeHaResponse& response)
    {
        http::response<http::string_body> out { static_cast<http::status>(response.status), request.version() };
        out.set(http::field::content_type, response.content_type);
        // set() replaces a header of the same name, so a Content-Type among the extra headers
        // overrides the one above.
        for (const auto& [name, value] : response.headers)
            out.set(name, value);
        out.body() = response.body;
        out.keep_alive(request.keep_alive());
        // Derives Content-Length from the body, so it has to come after the body is assigned.
        out.prepare_payload();
        beast::error_code ec;
        http::write(socket, out, ec);
        // False tells run() to drop the connection, because either the write failed or the client
        // did not ask to keep it open.
        return !ec && request.keep_alive();
    }

    // Plays a fixed script: greeting, the client's login, the verdict, one command and its reply.
    // Write errors are not examined on the spot, since on a broken connection the following
    // read_text() fails and ends the exchange.
    void websocket_exchange(http::request<http::string_body> request, const FakeHomeAssistant::Knobs& current)
    {
        // The stream only borrows the socket, so the session remains its owner and closes it.
        websocket::stream<tcp::socket&> ws(socket);
        beast::error_code ec;
        ws.accept(request, ec);
        if (ec)
            return;
        // Sends a two-byte binary message and a ping first, for a client that must pass over both
        // to reach the greeting. The stream has to be switched back to text afterwards, or the
        // JSON would go out as binary.
        if (current.frames_before_greeting) {
            ws.binary(true);
            ws.write(asio::buffer(std::string("\x01\x02")), ec);
            ws.ping({}, ec);
        }
        ws.text(true);
        ws.write(asio::buffer(std::string(R"({"type":"auth_required","ha_version":"2026.1.0"})")), ec);
        auto auth = read_text(ws);
        if (!auth)
            return;
        // Searches the raw text instead of parsing it, so the login matches only when written
        // compactly, with no space after the colon.
        if (auth->find(R"("access_token":")" + current.token + "\"") == std::string::npos) {
            refused_login();
            ws.write(asio::buffer(std::string(R"({"type":"auth_invalid","message":"Invalid access token or password"})")), ec);
            ws.close(websocket::close_code::policy_error, ec);
            return;
        }
        ws.write(asio::buffer(std::string(R"({"type":"auth_ok","ha_version":"2026.1.0"})")), ec);
        // The content of the command is recorded but not looked at. The built-in replies carry id
        // 1, so they fit a client that numbers its first command 1.
        if (!read_text(ws))
            return;
        ws.write(asio::buffer(current.dashboard_reply), ec);
        read_text(ws);  // until the client's close
    }

    // Every message that arrives is recorded, the login with its token included, so the first
    // entry of a connection is the login and the command follows. Nothing comes back when the
    // client closes or the destructor shuts the socket down.
    std::optional<std::string> read_text(websocket::stream<tcp::socket&>& ws)
    {
        beast::flat_buffer message;
        beast::error_code ec;
        ws.read(message, ec);
        if (ec)
            return std::nullopt;
        std::string text = beast::buffers_to_string(message.data());
        std::lock_guard lock(fake.m_mutex);
        fake.m_ws_messages.push_back(text);
        return text;
    }
};

std::optional<std::string> FakeHaRequest::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name))
            return value;
    }
    return std::nullopt;
}

// Binding to port 0 lets the kernel choose a free port, which getsockname reports. The accept
// thread starts last, when the listener, the port and the token are in place.
FakeHomeAssistant::FakeHomeAssistant(std::string token) : m_knobs(std::make_unique<Knobs>())
{
    m_knobs->token = std::move(token);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("fake Home Assistant: cannot listen");
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept_loop(); });
}

FakeHomeAssistant::~FakeHomeAssistant()
{
    {
        // A session removes its descriptor from m_open under this lock before closing it, so the
        // shutdown below cannot hit a number that has since been reused.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Wakes the blocked accept and every blocked read.
        ::shutdown(m_listener, SHUT_RDWR);
        for (int fd : m_open)
            ::shutdown(fd, SHUT_RDWR);
    }
    m_stopped.notify_all();
    // The acceptor adds to m_threads, so it has to end before that list is walked. The listener is
    // closed last, when no thread uses it any more.
    m_acceptor.join();
    for (auto& thread : m_threads)
        thread.join();
    ::close(m_listener);
}

std::string FakeHomeAssistant::base() const { return "http://127.0.0.1:" + std::to_string(m_port); }

void FakeHomeAssistant::accept_loop()
{
    for (;;) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_mutex);
        // A connection accepted while the destructor runs is closed here. Its descriptor was not
        // in m_open for the shutdown, so a thread serving it might never be woken.
        if (m_stopping) {
            if (fd >= 0)
                ::close(fd);
            return;
        }
        if (fd < 0)
            continue;
        // Registered before the thread starts and under the same lock, so the destructor sees
        // either both the descriptor and its thread or neither.
        m_open.insert(fd);
        m_threads.emplace_back([this, fd] { serve(fd); });
    }
}

void FakeHomeAssistant::serve(int fd)
{
    {
        FakeHaSession session(*this, fd);
        session.run();
        // Declared after the session, so on leaving the block the lock is released first and the
        // descriptor closed after that, when it is already out of m_open.
        std::lock_guard lock(m_mutex);
        m_open.erase(fd);
    }  // the session's socket closes the descriptor
}

void FakeHomeAssistant::wait_until_stopped()
{
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping too, so a stop that came earlier is not missed.
    m_stopped.wait(lock, [this] { return m_stopping; });
}

void FakeHomeAssistant::set_token(std::string token)
{
    std::lock_guard lock(m_mutex);
    m_knobs->token = std::move(token);
}

void FakeHomeAssistant::set_states(std::string states_json)
{
    std::lock_guard lock(m_mutex);
    m_knobs->states = std::move(states_json);
}

// Builds what "/api/template" returns, areas first and then entities, one per line: "~A~kitchen",
// a tab, "Kitchen", then "~E~light.lamp", a tab, "kitchen". Each call replaces the whole text.
void FakeHomeAssistant::set_areas(std::vector<std::pair<std::string, std::string>> areas,
    std::vector<std::pair<std::string, std::string>> entity_areas)
{
    std::string text;
    for (const auto& [id, name] : areas)
        text += "~A~" + id + "\t" + name + "\n";
    for (const auto& [entity, area] : entity_areas)
        text += "~E~" + entity + "\t" + area + "\n";
    std::lock_guard lock(m_mutex);
    m_knobs->template_reply = std::move(text);
}

// The text is put into the reply unchecked, so it has to be one complete JSON value.
void FakeHomeAssistant::set_dashboard(std::string config_json)
{
    set_dashboard_reply(R"({"id":1,"type":"result","success":true,"result":)" + config_json + "}");
}

void FakeHomeAssistant::set_dashboard_reply(std::string message_json)
{
    std::lock_guard lock(m_mutex);
    m_knobs->dashboard_reply = std::move(message_json);
}

void FakeHomeAssistant::set_dashboard_generated()
{
    set_dashboard_reply(R"({"id":1,"type":"result","success":false,"error":{"code":"config_not_found","message":"No config found."}})");
}

void FakeHomeAssistant::set_admin(bool admin)
{
    std::lock_guard lock(m_mutex);
    m_knobs->admin = admin;
}

unsigned FakeHomeAssistant::failed_logins() const
{
    std::lock_guard lock(m_mutex);
    return m_failed_logins;
}

// The path is compared without the query, so one given with a query would never match. A second
// call for the same path replaces the first.
void FakeHomeAssistant::set_response(const std::string& path, FakeHaResponse response)
{
    std::lock_guard lock(m_mutex);
    m_knobs->responses[path] = std::move(response);
}

void FakeHomeAssistant::set_silent(bool silent)
{
    std::lock_guard lock(m_mutex);
    m_knobs->silent = silent;
}

void FakeHomeAssistant::set_frames_before_greeting(bool on)
{
    std::lock_guard lock(m_mutex);
    m_knobs->frames_before_greeting = on;
}

std::vector<FakeHaRequest> FakeHomeAssistant::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<FakeHaRequest> FakeHomeAssistant::requests_to(std::string_view path_prefix) const
{
    std::vector<FakeHaRequest> matching;
    // requests() returns a copy, so moving entries out of it leaves the log intact. The prefix is
    // compared with the target as sent, query included.
    for (auto& request : requests()) {
        if (request.target.starts_with(path_prefix))
            matching.push_back(std::move(request));
    }
    return matching;
}

std::vector<std::string> FakeHomeAssistant::websocket_messages() const
{
    std::lock_guard lock(m_mutex);
    return m_ws_messages;
}

// Leaves the failed-login count alone, so a test that needs the change in it has to compare with
// an earlier value.
void FakeHomeAssistant::clear_records()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    m_ws_messages.clear();
}

}  // namespace trv::test
