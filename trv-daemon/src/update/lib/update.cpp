/*
 * Turns a typed repository address into a RepoSource and asks that forge for its releases.
 * parse_repo_url brings the accepted spellings to one form, release_list_url derives the API
 * address from it, and list_releases fetches, parses, chooses one release and flattens it into an
 * UpdateCheck. version_parts and compare_versions give the order used both for choosing a release
 * and for the `newer` flag. Fields of a release are read leniently: a missing or wrongly typed one
 * becomes empty, false or 0, so one odd field does not fail the whole check.
 */
#include "update/lib/update.hpp"

#include "trv/http_client.hpp"
#include "trv/json_reader.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace trv {

namespace {

using nlohmann::json;

constexpr size_t k_snippet_chars = 200;

// Only `text` is lowered, so `prefix` must already be in lower case.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// Empty segments are dropped, so "host//owner/app/" gives host, owner and app. The views point
// into `text`, which must outlive them.
std::vector<std::string_view> split_segments(std::string_view text)
{
    std::vector<std::string_view> segments;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos)
            slash = text.size();
        if (slash > start)
            segments.push_back(text.substr(start, slash - start));
        // After the last segment this is size + 1, which ends the loop; a trailing slash costs one
        // more round that adds nothing.
        start = slash + 1;
    }
    return segments;
}

// The short secure-shell form user@host:owner/repo, as an https address; nothing when it is not that form.
Result<std::optional<std::string>> rewrite_ssh_short_form(const std::string& text)
{
    if (text.find("://") != std::string::npos)
        return std::optional<std::string> {};
    // Only the part before the first slash is searched, so an "@" or ":" deeper in the path does
    // not make an address look like this form.
    std::string_view head = std::string_view(text).substr(0, text.find('/'));
    size_t at = head.rfind('@');
    if (at == std::string_view::npos)
        return std::optional<std::string> {};
    // An "@" in the host part with no colon after it is an error, not another form: there is no
    // place where a path could begin.
    size_t colon = head.find(':', at);
    if (colon == std::string_view::npos)
        return make_error("адрес без пути: " + text);
    // The user name is dropped, and the colon becomes the slash between host and path.
    return std::optional<std::string>("https://" + text.substr(at + 1, colon - at - 1) + "/" + text.substr(colon + 1));
}

// Collects the runs of digits and treats everything else as a separator: "v1.4.0-rc2" gives 1, 4,
// 0, 2. Text without digits gives an empty list, which compares equal to "0".
std::vector<uint64_t> version_parts(std::string_view version)
{
    version = trim(version);
    while (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
        version.remove_prefix(1);
    std::vector<uint64_t> parts;
    size_t i = 0;
    while (i < version.size()) {
        size_t end = i;
        while (end < version.size() && version[end] >= '0' && version[end] <= '9')
            ++end;
        if (end > i) {
            uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(version.data() + i, version.data() + end, value);
            // A run too large for 64 bits adds no part.
            if (ec == std::errc())
                parts.push_back(value);
        }
        i = end + 1;
    }
    return parts;
}

// Parts are compared as numbers, so 1.10 is above 1.9, and the shorter list is padded with zeros,
// so 1.2 equals 1.2.0.
int compare_versions(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b)
{
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        uint64_t left = i < a.size() ? a[i] : 0;
        uint64_t right = i < b.size() ? b[i] : 0;
        if (left != right)
            return left < right ? -1 : 1;
    }
    return 0;
}

// A forge may send null for a field that is not filled in; that reads as an empty string, like a
// missing key.
std::string text_field(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_field(const json& object, const char* key)
{
    auto it = object.find(key);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The first `count` characters of valid UTF-8 text.
std::string_view utf8_prefix(std::string_view text, size_t count)
{
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are skipped before `seen` is touched, so it counts characters. With
        // count 2, "aéb" is cut at byte 3, where the third character starts, and gives "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == count)
            return text.substr(0, i);
    }
    return text;
}

// Converts before it cuts, because utf8_prefix needs valid UTF-8. A longer body keeps 199
// characters, so the ellipsis brings it to exactly 200.
std::string body_snippet(std::string_view body)
{
    std::string text = utf8_lossy(body);
    if (utf8_length(text) <= k_snippet_chars)
        return text;
    return std::string(utf8_prefix(text, k_snippet_chars - 1)) + "…";
}

std::string release_json_too_deep(size_t max_depth) { return "вложенность JSON глубже " + std::to_string(max_depth); }

const JsonErrorTexts k_release_json_errors {
    .prefix = "релизы: ",
    .invalid_utf8 = "",
    .duplicate_key = nullptr,  // repeated keys keep the last value
    .too_deep = release_json_too_deep,
    .positioned = false,
};

Result<json> parse_release_array(const std::string& body)
{
    auto parsed = TRY(parse_json(body, { .texts = &k_release_json_errors }));
    // Valid JSON of another shape, such as an error object, is refused here with its type in the
    // message, so choose_release can iterate over elements.
    if (!parsed.is_array())
        return make_error(std::string("релизы: ожидался массив JSON, получено: ") + parsed.type_name());
    return parsed;
}

// Goes by version, not by list order: of v1.9, v1.10 and a draft v2.0 it takes v1.10. Equal
// versions keep the one listed first. The result points into `releases`, which must stay alive and
// unchanged while it is used; it is null when the list is empty or holds only drafts.
const json* choose_release(const json& releases)
{
    const json* chosen = nullptr;
    std::vector<uint64_t> best;
    for (const auto& item : releases) {
        if (!item.is_object() || flag_field(item, "draft") || flag_field(item, "prerelease"))
            continue;
        auto parts = version_parts(text_field(item, "tag_name"));
        // The first candidate is taken even when its tag has no digits, so `chosen` is null after
        // the loop only if there was no stable release.
        if (!chosen || compare_versions(parts, best) > 0) {
            chosen = &item;
            best = std::move(parts);
        }
    }
    if (chosen)
        return chosen;
    // With no stable release, the first non-draft in the forge's order is taken, which here can
    // only be a prerelease.
    for (const auto& item : releases) {
        if (item.is_object() && !flag_field(item, "draft"))
            return &item;
    }
    return nullptr;
}

// Entries without a name or a download address are left out, since neither choosing nor
// downloading could use them. The forge's order is kept, and pick_release_asset relies on it
// between equal matches.
std::vector<ReleaseAsset> read_assets(const json& release)
{
    std::vector<ReleaseAsset> assets;
    auto list = release.find("assets");
    if (list == release.end() || !list->is_array())
        return assets;
    for (const auto& item : *list) {
        if (!item.is_object())
            continue;
        ReleaseAsset asset { text_field(item, "name"), text_field(item, "browser_download_url"), 0 };
        if (asset.name.empty() || asset.url.empty())
            continue;
        auto size = item.find("size");
        // A negative, fractional or quoted size does not pass this test and stays 0, meaning
        // unknown.
        if (size != item.end() && size->is_number_unsigned())
            asset.size = size->get<uint64_t>();
        assets.push_back(std::move(asset));
    }
    return assets;
}

UpdateCheck build_update_check(const json& release, const RepoSource& source)
{
    UpdateCheck check;
    check.current = std::string(k_version);
    check.latest = text_field(release, "tag_name");
    check.newer = version_newer(check.latest, check.current);
    check.name = text_field(release, "name");
    check.notes = text_field(release, "body");
    auto published = release.find("published_at");
    // A null or missing publication time falls back to the creation time.
    check.published = published != release.end() && published->is_string() ? published->get<std::string>()
                                                                            : text_field(release, "created_at");
    check.page_url = text_field(release, "html_url");
    // The page address is built from the source when the release gives none, so the link to the
    // page still has a target.
    if (trim(check.page_url).empty())
        check.page_url = source.base + "/" + source.repo + "/releases";
    check.assets = read_assets(release);
    return check;
}

}  // namespace

RepoSource default_release_source()
{
    return { .base = "https://code.torvaline.org", .repo = "torvaline/torvaline", .kind = ForgeKind::Gitea };
}

// Strips the address step by step: short form, scheme, user part, API host, then owner and
// repository. Segments after the second are ignored, so "host/owner/app/releases" gives the same
// source as "host/owner/app". Empty input is not an error but means the built-in source.
Result<RepoSource> parse_repo_url(std::string_view text)
{
    std::string input = trim_copy(text);
    if (input.empty())
        return default_release_source();
    std::string address = TRY(rewrite_ssh_short_form(input)).value_or(input);

    // An address without a scheme and one with ssh both end up as https; only an explicit http
    // stays http.
    std::string scheme = "https";
    std::string_view rest = address;
    if (starts_with_ascii_ci(rest, "https://")) {
        rest.remove_prefix(8);
    } else if (starts_with_ascii_ci(rest, "http://")) {
        scheme = "http";
        rest.remove_prefix(7);
    } else if (starts_with_ascii_ci(rest, "ssh://")) {
        rest.remove_prefix(6);
    }

    auto segments = split_segments(rest);
    if (segments.empty())
        return make_error("нет имени хоста: " + input);
    std::string_view host = segments.front();
    // Drops a user part before the host, so it does not get into the base that labels and requests
    // are built from.
    if (size_t at = host.rfind('@'); at != std::string_view::npos)
        host.remove_prefix(at + 1);
    if (host.empty())
        return make_error("нет имени хоста: " + input);
    // These views point into `address`, which lives until the return, where the parts are copied
    // into strings.
    std::vector<std::string_view> path(segments.begin() + 1, segments.end());

    // Maps the API host to the web host and drops the leading "repos", so both spellings of a
    // repository give an equal RepoSource.
    if (ascii_lower(host) == k_github_api_host) {
        host = k_github_web_host;
        if (!path.empty() && path.front() == "repos")
            path.erase(path.begin());
    }
    if (path.size() < 2)
        return make_error("нужен адрес вида https://хост/владелец/репозиторий: " + input);
    std::string_view owner = trim(path[0]);
    std::string_view repo = trim(path[1]);
    // The suffix goes before the emptiness test, so a repository given as just ".git" is refused.
    if (repo.ends_with(".git"))
        repo.remove_suffix(4);
    if (owner.empty() || repo.empty())
        return make_error("пустой владелец или репозиторий: " + input);

    std::string lower_host = ascii_lower(host);
    // A self-hosted server is recognised by "github." in its host name, for example
    // "github.example.org". Any other host is treated as Gitea.
    bool github = lower_host == k_github_web_host || lower_host.find("github.") != std::string::npos;
    return RepoSource {
        .base = scheme + "://" + std::string(host),
        .repo = std::string(owner) + "/" + std::string(repo),
        .kind = github ? ForgeKind::GitHub : ForgeKind::Gitea,
    };
}

std::string describe_release_source(const RepoSource& source)
{
    std::string_view host = source.base;
    if (size_t scheme_end = host.find("://"); scheme_end != std::string_view::npos)
        host.remove_prefix(scheme_end + 3);
    while (host.ends_with('/'))
        host.remove_suffix(1);
    return std::string(host) + " · " + source.repo;
}

// The public service answers on a separate API host, while the other two cases put the API path
// under the source's own base. The page size is ten in each case, but the parameter is "per_page"
// for GitHub and "limit" for Gitea.
std::string release_list_url(const RepoSource& source)
{
    if (source.kind == ForgeKind::GitHub && source.base.find(k_github_web_host) != std::string::npos)
        return "https://" + std::string(k_github_api_host) + "/repos/" + source.repo + "/releases?per_page=10";
    if (source.kind == ForgeKind::GitHub)
        return source.base + "/api/v3/repos/" + source.repo + "/releases?per_page=10";
    return source.base + "/api/v1/repos/" + source.repo + "/releases?limit=10";
}

// Blocks until the forge answers. The checks run from the outside in: connection, status, complete
// body, JSON shape, usable release. Each failure thus gets its own message.
Result<UpdateCheck> list_releases(const RepoSource& source)
{
    std::string label = describe_release_source(source);
    auto response = http_get({ .url = release_list_url(source), .headers = { "Accept: application/json" } });
    if (!response)
        return make_error(label + ": " + response.error());
    if (response->status != 200)
        return make_error(label + ": HTTP " + std::to_string(response->status) + ": " + body_snippet(response->body));
    // Tested before parsing, so an answer cut at the limit is reported as too long, not as broken
    // JSON.
    if (response->truncated)
        return make_error("релизы: ответ длиннее " + std::to_string(k_default_body_limit) + " байт");
    auto releases = TRY(parse_release_array(response->body));
    // Points into `releases`; build_update_check copies what it needs before that goes out of
    // scope.
    const json* chosen = choose_release(releases);
    if (!chosen)
        return make_error("на " + label + " пока нет релизов");
    return build_update_check(*chosen, source);
}

bool version_newer(std::string_view a, std::string_view b)
{
    return compare_versions(version_parts(a), version_parts(b)) > 0;
}

std::optional<ReleaseAsset> pick_release_asset(const std::vector<ReleaseAsset>& assets)
{
    // Expects a lower-case name; this is how "AppImage" matches ".appimage".
    auto fits_linux = [](const std::string& name) {
        return name.ends_with(".appimage") || name.ends_with(".tar.gz") || name.ends_with(".deb")
            || name.find("linux") != std::string::npos;
    };
    for (const auto& asset : assets) {
        std::string name = ascii_lower(asset.name);
        if (name.find("trv-daemon") != std::string::npos && fits_linux(name))
            return asset;
    }
    // Reached only when no name of ours looks like a Linux file; takes the first asset that
    // carries the daemon's name.
    for (const auto& asset : assets) {
        if (ascii_lower(asset.name).find("trv-daemon") != std::string::npos)
            return asset;
    }
    return std::nullopt;
}

}  // namespace trv
