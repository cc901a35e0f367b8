/*
 * Finds a release's program file, downloads it, checks it and moves it into place. install_viiper
 * drives the helpers in a fixed order: source, release list, asset, download, published digest,
 * verification, rename. The target path is not touched before the rename. Each helper returns its
 * failure as a Result, and progress goes to the job's log as the steps pass.
 */
#include "install/viiper_download.hpp"

#include "install/detect.hpp"
#include "install/lib/components.hpp"
#include "trv/digest.hpp"
#include "trv/event_log.hpp"
#include "trv/files.hpp"
#include "trv/http_client.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"
#include "update/lib/update.hpp"

#include <sys/stat.h>

namespace trv {

namespace {

// Empty or unparsable source text falls back to k_viiper_repository instead of failing the
// install.
RepoSource viiper_release_source(const std::string& source_text)
{
    std::string text = trim_copy(source_text);
    if (text.empty())
        text = k_viiper_repository;
    if (auto source = parse_repo_url(text))
        return *source;
    // Dereferenced without a test, so the constant must stay an address that parse_repo_url
    // accepts.
    return *parse_repo_url(k_viiper_repository);
}

// Only an exact name matches. Names that merely contain "viiper" in any ASCII case are collected
// for the error text: "VIIPER-a" and "viiper-b" are listed as "VIIPER-a, viiper-b".
Result<ReleaseAsset> find_viiper_asset(const UpdateCheck& release)
{
    std::string similar;
    for (const auto& asset : release.assets) {
        if (asset.name == k_viiper_asset)
            return asset;
        if (ascii_lower(asset.name).find("viiper") != std::string::npos)
            similar += (similar.empty() ? "" : ", ") + asset.name;
    }
    return make_error("в релизе " + release.latest + " нет файла " + std::string(k_viiper_asset) + " (есть: " + similar + ")");
}

// The digest the release publishes for the program; every failure stops the install.
Result<std::string> published_digest(const UpdateCheck& release)
{
    std::string sums_name = std::string(k_viiper_asset) + std::string(k_viiper_sums_suffix);
    auto sums = std::find_if(release.assets.begin(), release.assets.end(), [&](const auto& asset) { return asset.name == sums_name; });
    if (sums == release.assets.end())
        return make_error("SHA256SUMS недоступен: установка отменена");
    auto reply = http_get({ .url = sums->url, .timeout = std::chrono::seconds(60), .body_limit = k_viiper_sums_max_bytes });
    if (!reply)
        return make_error("SHA256SUMS не прочитан (" + reply.error() + "): установка отменена");
    // A truncated list is refused even with status 200, since the line for this file may be in the
    // part that was cut off.
    if (reply->status != 200 || reply->truncated)
        return make_error("SHA256SUMS не прочитан (HTTP " + std::to_string(reply->status) + "): установка отменена");
    auto digest = expected_sha256(reply->body, k_viiper_asset);
    if (!digest)
        return make_error("в SHA256SUMS нет строки для файла: установка отменена");
    return *digest;
}

// Checks the downloaded side file before anything runs it; the version its help shows.
Result<std::string> verify_download(const std::filesystem::path& side, const std::string& expected, InstallPart& job)
{
    auto digest = sha256_file_hex(side);
    if (!digest)
        return make_error(digest.error());
    if (*digest != expected)
        return make_error("SHA-256 не совпал: скачивание отменено");
    install_log_push(job, "SHA-256 совпал");
    // A matching digest proves the file is the published one, not that it can run here. 64 bytes
    // are enough for this test because that is the length of a 64-bit ELF header.
    auto header = read_regular_file(side, 64);
    if (!header || !is_elf_x86_64(*header))
        return make_error("скачанный файл не программа Linux x86-64: установка отменена");
    ::chmod(side.c_str(), 0755);
    // The probe executes the file, so it needs the execute bit set just above and must stay behind
    // the digest and header tests.
    auto version = probe_viiper_version(side);
    if (!version.version)
        return make_error("скачанный VIIPER не запускается: " + version.version.error());
    return *version.version;
}

}  // namespace

std::filesystem::path installed_viiper_path() { return data_dir() / "bin" / "viiper"; }

Result<void> install_viiper(const std::string& source_text, InstallPart& job, EventLog& log)
{
    RepoSource source = viiper_release_source(source_text);
    install_log_push(job, "Источник VIIPER: " + describe_release_source(source));
    auto release = list_releases(source);
    if (!release)
        return make_error("не удалось получить список релизов: " + release.error());
    install_log_push(job, "Последний релиз VIIPER: " + release->latest);
    auto asset = TRY(find_viiper_asset(*release));

    auto target = installed_viiper_path();
    auto side = download_side_path(target);
    install_log_push(job, "Скачиваю " + asset.url);
    std::atomic<uint64_t> progress { 0 };
    auto downloaded = download_side_file(asset, side, progress, k_viiper_max_bytes);
    if (!downloaded) {
        std::string text = downloaded.error();
        // The prefix is added only when the error lacks it, so it never appears twice.
        return make_error(text.starts_with("скачивание: ") ? text : "скачивание: " + text);
    }
    auto expected = published_digest(*release);
    // A missing digest becomes a failed version, so it shares the cleanup below with a failed
    // check: either way the side file is removed and the first error is returned.
    auto version = expected ? verify_download(side, *expected, job) : Result<std::string>(make_error(expected.error()));
    std::error_code ec;
    if (!version) {
        std::filesystem::remove(side, ec);
        return make_error(version.error());
    }
    // A rename replaces the old program in one step, and a running copy keeps its old file. It
    // cannot cross file systems, so the side path has to stay on the target's.
    std::filesystem::rename(side, target, ec);
    if (ec) {
        std::filesystem::remove(side, ec);
        return make_error("не удалось заменить " + target.string() + ": " + system_error_text(ec.value()));
    }
    // Comes after the rename, because a probe remembered before it would describe the replaced
    // program.
    forget_viiper_probes();
    // An empty version is not a failure; the message just leaves it out.
    install_log_push(job, version->empty() ? "VIIPER установлен" : "VIIPER установлен: " + *version);
    log.log("info", "VIIPER установлен в " + target.string());
    return {};
}

}  // namespace trv
