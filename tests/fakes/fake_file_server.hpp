// A file server on 127.0.0.1 for tests: per-path answers (status, body, announced length, headers),
// an optional fallback for paths no file names, and a log of every request with its body. One server thread answers
// one connection at a time; tests configure and read it from their own thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace trv::test {

struct FakeResponse {
    int status = 200;
    std::string body;
    // Announced instead of the body's real length; the connection closes after the body either way.
    std::optional<uint64_t> content_length;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, e.g. Location
    std::chrono::milliseconds delay { 0 };  // before the reply is sent
};

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;  // as long as its Content-Length said

    // The first header of that name, ASCII case ignored.
    std::optional<std::string> header(std::string_view name) const;
};

class FakeFileServer {
public:
    using Fallback = std::function<std::optional<FakeResponse>(const std::string& path)>;

    FakeFileServer();
    ~FakeFileServer();
    FakeFileServer(const FakeFileServer&) = delete;
    FakeFileServer& operator=(const FakeFileServer&) = delete;

    uint16_t port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    std::string base() const;

    // Serves `response` at `path` (query ignored) and returns the file's full address.
    std::string add_file(const std::string& path, FakeResponse response);
    // Asked (under the server's lock) for paths without a file; nothing means 404.
    void set_fallback(Fallback fallback);

    std::vector<RecordedRequest> requests() const;
    std::vector<std::string> requested_paths() const;  // targets as sent, in order

private:
    void serve();
    void answer(int connection);
    FakeResponse response_for(const std::string& path);

    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::map<std::string, FakeResponse> m_files;
    Fallback m_fallback;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

}  // namespace trv::test
