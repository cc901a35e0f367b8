/*
 * Fetches an addon archive over HTTP into a staging folder, compares its checksum when one is
 * given, and passes the file to the archive installer. The store entry point only checks the
 * link's scheme and then shares the path used for plain links. The staging folder is a local
 * object, so the download is removed on return, whether or not the install succeeded. Neither
 * install function takes a download slot; a caller that wants the limit must hold one around the
 * call.
 */
#include "addons/store_install.hpp"

#include "addons/install_files.hpp"
#include "addons/staging.hpp"
#include "trv/digest.hpp"
#include "trv/http_client.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <cerrno>
#include <semaphore>

namespace trv {

namespace {

std::counting_semaphore<k_addon_download_slots> g_download_slots { k_addon_download_slots };

bool is_http_link(std::string_view link) { return link.starts_with("http://") || link.starts_with("https://"); }

}  // namespace

std::optional<DownloadSlot> DownloadSlot::take()
{
    // Does not wait: with both slots taken the caller gets nothing back at once.
    if (!g_download_slots.try_acquire())
        return std::nullopt;
    return DownloadSlot();
}

DownloadSlot::~DownloadSlot()
{
    // A moved-from slot no longer holds anything, so the temporary moved out of take() does not
    // release what its successor still owns.
    if (m_held)
        g_download_slots.release();
}

Result<void> fetch_addon_file(std::string_view link, const std::filesystem::path& file)
{
    auto out = TRY(create_file(file));
    uint64_t written = 0;
    bool too_large = false;
    std::optional<std::string> write_error;
    HttpStreamHandlers handlers {
        .on_head = [](const HttpHead& head) { return head.status == 200; },
        .on_body =
            [&](std::string_view chunk) {
                // `written` never passes the limit, so the subtraction cannot wrap, whereas adding
                // first could overflow. With 33554000 bytes written, a chunk of 432 still fits and
                // one of 433 stops the download before any of it is written.
                if (chunk.size() > k_max_addon_download - written) {
                    too_large = true;
                    return false;
                }
                if (auto wrote = write_to_fd(out.get(), chunk); !wrote.ok()) {
                    write_error = wrote.error();
                    return false;
                }
                written += chunk.size();
                return true;
            },
    };
    auto streamed = http_get_stream({ .url = std::string(link) }, handlers);
    if (!streamed.ok())
        return make_error(std::string(link) + ": " + streamed.error());
    if (streamed->head.status != 200)
        return make_error(std::string(link) + ": HTTP " + std::to_string(streamed->head.status));
    // The reasons noted by the body handler are tested before the client's end state, so a stop
    // made here is reported by its own cause.
    if (too_large)
        return make_error(std::string(link) + ": the response body is larger than request limit: " + std::to_string(k_max_addon_download));
    if (write_error)
        return make_error(std::string(link) + ": " + *write_error);
    if (streamed->end == HttpEnd::ClosedEarly)
        return make_error(std::string(link) + ": " + streamed->closed_early_text);
    // Closing can still report a failed write, so the file counts as complete only after it
    // succeeds.
    if (!out.close())
        return make_error(std::string(link) + ": " + system_error_text(errno));
    return {};
}

Result<InstalledAddon> install_from_link(std::string_view link, std::string_view expected_sha256, const InstallOptions& options)
{
    // The name comes from the link because the staged file is always called "download".
    auto name = addon_name_from_url(link);
    auto stage = TRY(StagingFolder::create("download"));
    auto file = stage.path() / "download";
    TRY_VOID(fetch_addon_file(link, file));
    std::string_view expected = trim(expected_sha256);
    if (!expected.empty()) {
        std::string computed = TRY(sha256_file_hex(file));
        // Only the expected side is lowered for the comparison; the message quotes it as it was
        // given.
        if (ascii_lower(expected) != computed)
            return make_error("контрольная сумма не совпала: ожидалось " + std::string(expected) + ", получено " + computed);
    }
    return install_addon_archive_file(name, file, options);
}

Result<InstalledAddon> install_from_store(const CatalogEntry& entry)
{
    std::string_view link = trim(entry.url);
    if (!is_http_link(link))
        return make_error("ссылка должна начинаться с http:// или https://");
    return install_from_link(link, entry.sha256, {});
}

}  // namespace trv
