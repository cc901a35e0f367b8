/*
 * Answers release-list paths through the file server's fallback, so a file added at the same path
 * wins, and each set_releases call replaces the previous answer.
 */
#include "fake_forge.hpp"

#include <regex>

namespace trv::test {

FakeForge::FakeForge() { set_releases({ .body = "[]" }); }

void FakeForge::set_releases(FakeResponse response)
{
    m_server.set_fallback([releases = std::move(response)](const std::string& path) -> std::optional<FakeResponse> {
        static const std::regex release_list(R"(/(api/v[13]/)?repos/[^/]+/[^/]+/releases)");
        if (std::regex_match(path, release_list))
            return releases;
        return std::nullopt;
    });
}

}  // namespace trv::test
