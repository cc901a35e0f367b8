// A stand-in for a code forge's release service on 127.0.0.1: the release list at the Gitea-style,
// self-hosted GitHub-style and public-service paths, plus asset files, each answer configurable.
// Served by a FakeFileServer; tests configure and read it from their own thread.
#pragma once

#include "fake_file_server.hpp"

namespace trv::test {

class FakeForge {
public:
    FakeForge();

    uint16_t port() const { return m_server.port(); }
    // "http://127.0.0.1:<port>"
    std::string base() const { return m_server.base(); }

    // Answered at "/api/v1/repos/<owner>/<repo>/releases", "/api/v3/repos/<owner>/<repo>/releases" and
    // "/repos/<owner>/<repo>/releases", whatever the query. Until set: 200 with "[]".
    void set_releases(FakeResponse response);
    // Serves `response` at `path` (query ignored) and returns the file's full address.
    std::string add_file(const std::string& path, FakeResponse response) { return m_server.add_file(path, std::move(response)); }

    std::vector<RecordedRequest> requests() const { return m_server.requests(); }

private:
    FakeFileServer m_server;
};

}  // namespace trv::test
