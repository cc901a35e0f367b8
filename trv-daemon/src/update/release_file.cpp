/*
 * Picks the release asset to fetch, stores it under the updates folder and looks up the digest
 * published for it. A caller plans first, since the plan carries both the asset and the target
 * that the download needs. The digest lookup is a separate step that works from the same asset
 * list and makes its own small HTTP request.
 */
#include "update/release_file.hpp"

#include "trv/http_client.hpp"
#include "trv/paths.hpp"

#include <algorithm>

namespace trv {

namespace {

constexpr uint64_t k_sums_max_bytes = 256 * 1024;

// The result points into the caller's vector and is valid only as long as that vector is
// unchanged; null means no asset has exactly this name.
const ReleaseAsset* find_asset(const std::vector<ReleaseAsset>& assets, const std::string& name)
{
    auto found = std::find_if(assets.begin(), assets.end(), [&](const ReleaseAsset& asset) { return asset.name == name; });
    return found == assets.end() ? nullptr : &*found;
}

Result<std::string> fetch_sums(const ReleaseAsset& asset)
{
    auto response = TRY(http_get({ .url = asset.url, .body_limit = k_sums_max_bytes }));
    if (response.status < 200 || response.status > 299)
        return make_error(asset.name + ": HTTP " + std::to_string(response.status));
    // A cut list could lack the wanted line or end in the middle of a digest, so it is refused
    // whole.
    if (response.truncated)
        return make_error(asset.name + ": файл слишком большой");
    return std::move(response.body);
}

}  // namespace

Result<UpdateDownload> plan_update_download(const std::vector<ReleaseAsset>& assets)
{
    auto asset = pick_release_asset(assets);
    if (!asset)
        return make_error("в релизе нет файла для этого компьютера");
    // The name comes from the forge; it must not lead the file out of the updates folder.
    if (!is_plain_file_name(asset->name))
        return make_error("имя файла в релизе не годится для сохранения: " + asset->name);
    return UpdateDownload { *asset, data_dir() / "updates" / asset->name };
}

Result<uint64_t> download_update(const UpdateDownload& download, std::atomic<uint64_t>& progress)
{
    return download_to_file(download.asset, download.target, progress, k_update_max_bytes);
}

Result<std::string> published_sha256(const std::vector<ReleaseAsset>& assets, const std::string& name)
{
    // For "trv-daemon" this looks for "trv-daemon.sha256". Once that asset exists its outcome is
    // final: a failed fetch or a missing digest is returned as an error, and SHA256SUMS is not
    // consulted.
    if (const ReleaseAsset* own = find_asset(assets, name + ".sha256")) {
        std::string text = TRY(fetch_sums(*own));
        if (auto digest = sha256_for_name(text, name))
            return *digest;
        if (auto digest = sha256_for_name(text, ""))
            return *digest;
        return make_error(own->name + ": нет суммы для " + name);
    }
    if (const ReleaseAsset* list = find_asset(assets, "SHA256SUMS")) {
        std::string text = TRY(fetch_sums(*list));
        if (auto digest = sha256_for_name(text, name))
            return *digest;
        return make_error("SHA256SUMS: нет суммы для " + name);
    }
    return make_error("в релизе нет SHA256SUMS и " + name + ".sha256");
}

}  // namespace trv
