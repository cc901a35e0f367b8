// Releases on a code forge: where they come from (RepoSource), the newest usable one (list_releases),
// version order, the daemon's own file among a release's assets, and a safe download to disk.
// Stateless and blocking; callers run it on a worker thread. The download's progress counter is the
// only value shared with another thread.
#pragma once

#include "trv/result.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

enum class ForgeKind {
    Gitea,   // API under "/api/v1"
    GitHub,  // the public service, or a self-hosted server with its API under "/api/v3"
};

struct RepoSource {
    std::string base;  // scheme, "://" and host, no trailing "/"
    std::string repo;  // "owner/repo"
    ForgeKind kind = ForgeKind::Gitea;

    bool operator==(const RepoSource&) const = default;
};

struct ReleaseAsset {
    std::string name;
    std::string url;
    uint64_t size = 0;  // bytes; 0 when the forge did not say

    bool operator==(const ReleaseAsset&) const = default;
};

struct UpdateCheck {
    std::string current;    // the running daemon's version
    std::string latest;     // the chosen release's tag
    bool newer = false;     // latest is newer than current
    std::string name;       // the release's title
    std::string notes;      // release notes
    std::string published;  // when it was published (or created), as the forge wrote it
    std::string page_url;   // the release's web page
    std::vector<ReleaseAsset> assets;
};

constexpr std::string_view k_github_web_host = "github.com";
constexpr std::string_view k_github_api_host = "api.github.com";

// The daemon's own project, used for an empty or unusable address.
RepoSource default_release_source();

// Reads an address as typed by a user: https://host/owner/repo[.git][/more], host/owner/repo,
// git@host:owner/repo.git, ssh://git@host/owner/repo, the public API's /repos/owner/repo.
Result<RepoSource> parse_repo_url(std::string_view text);

// "host · owner/repo", the label of every message about a source.
std::string describe_release_source(const RepoSource& source);

// The address the release list is fetched from.
std::string release_list_url(const RepoSource& source);

// Fetches the newest ten releases and picks the newest stable one (or else the first non-draft).
Result<UpdateCheck> list_releases(const RepoSource& source);

// True when version a is greater than version b: digit runs compared in order, a missing part as 0.
bool version_newer(std::string_view a, std::string_view b);

// The daemon's file for this computer: a Linux package or image first, then any of its files.
std::optional<ReleaseAsset> pick_release_asset(const std::vector<ReleaseAsset>& assets);

// True when a name from a forge can be used as a file name in a folder of ours: not empty, not "."
// or "..", no "/", "\" or NUL.
bool is_plain_file_name(std::string_view name);

// The file a download goes into before it replaces the target: "<name>.part" when the target has an
// extension, "<name>.bin.part" when it has none.
std::filesystem::path download_side_path(const std::filesystem::path& target);

// Downloads the asset into `side` (created 0600, its folder 0700) and leaves it there for the caller's
// checks; a body larger than `max_bytes`, a failed status or a short body removes it. The byte count.
Result<uint64_t> download_side_file(const ReleaseAsset& asset, const std::filesystem::path& side,
    std::atomic<uint64_t>& progress, uint64_t max_bytes);

// Downloads the asset into the side file, then moves it over the target (mode 0755). `progress`
// holds the bytes written so far; a body over `max_bytes` is refused. Returns the byte count.
Result<uint64_t> download_to_file(const ReleaseAsset& asset, const std::filesystem::path& target,
    std::atomic<uint64_t>& progress, uint64_t max_bytes = UINT64_MAX);

// The SHA-256 (64 lower-case hex digits) a checksum list gives for `name`: lines "<hex>  <name>" or
// "<hex> *<name>" (the sha256sum format). An empty `name` asks for a list that is one "<hex>" alone.
std::optional<std::string> sha256_for_name(std::string_view sums, std::string_view name);

}  // namespace trv
