// A stand-in for a Home Assistant server on 127.0.0.1: the REST API (token check, /api/, /api/states,
// /api/states/<id>, /api/template, /api/services/<domain>/<service>) and the WebSocket API at /api/websocket
// (auth_required, auth_ok or auth_invalid, lovelace/config) on one port. Like a current server it checks
// service calls (unknown services and bad data 400, two colour keys on light.turn_on 400, a stop for a
// cover that cannot stop 500), serves the template only to an administrator and only up to its output
// cap, and answers lovelace/config with "config_not_found" for a generated dashboard. Knobs change statuses
// and bodies, keep it silent, send frames before the greeting, or redirect. One thread per connection;
// tests configure and read it from their own thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace trv::test {

struct FakeHaResponse {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Location
};

struct FakeHaRequest {
    std::string method;
    std::string target;  // raw path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    std::optional<std::string> header(std::string_view name) const;  // ASCII case ignored
};

class FakeHomeAssistant {
public:
    explicit FakeHomeAssistant(std::string token = "T");
    ~FakeHomeAssistant();
    FakeHomeAssistant(const FakeHomeAssistant&) = delete;
    FakeHomeAssistant& operator=(const FakeHomeAssistant&) = delete;

    uint16_t port() const { return m_port; }
    std::string base() const;  // "http://127.0.0.1:<port>"

    // The bearer token it accepts (REST header and WebSocket auth); anything else gets 401 / auth_invalid.
    void set_token(std::string token);
    // The entity list of GET /api/states, as JSON text; /api/states/<id> answers from it.
    void set_states(std::string states_json);
    // "~A~"/"~E~" lines answered by POST /api/template.
    void set_areas(std::vector<std::pair<std::string, std::string>> areas,
        std::vector<std::pair<std::string, std::string>> entity_areas);
    // The "result" of lovelace/config (a dashboard configuration), or a whole reply message.
    void set_dashboard(std::string config_json);
    void set_dashboard_reply(std::string message_json);
    // A dashboard the user never took over: lovelace/config fails with "config_not_found".
    void set_dashboard_generated();
    // Whether the accepted token is an administrator's; POST /api/template answers 401 to anybody else.
    void set_admin(bool admin);
    // Requests refused with 401 or auth_invalid: each is a failed login on a real server.
    unsigned failed_logins() const;
    // Answers this exact path (query ignored) with the response, before any other rule (token check included).
    void set_response(const std::string& path, FakeHaResponse response);
    // Accepts connections and reads requests but never answers.
    void set_silent(bool silent);
    // A binary frame and a ping before the WebSocket greeting.
    void set_frames_before_greeting(bool on);

    std::vector<FakeHaRequest> requests() const;
    std::vector<FakeHaRequest> requests_to(std::string_view path_prefix) const;
    std::vector<std::string> websocket_messages() const;  // texts the client sent, in order
    void clear_records();

private:
    struct Knobs;
    void accept_loop();
    void serve(int fd);
    void wait_until_stopped();

    uint16_t m_port = 0;
    int m_listener = -1;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    std::unique_ptr<Knobs> m_knobs;
    std::vector<FakeHaRequest> m_requests;
    std::vector<std::string> m_ws_messages;
    unsigned m_failed_logins = 0;
    std::set<int> m_open;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
    std::thread m_acceptor;

    friend struct FakeHaSession;
};

}  // namespace trv::test
