#include "addons/store_install.hpp"

#include "addons/install.hpp"
#include "trv/digest.hpp"
#include "trv/http_client.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"


namespace trv {

namespace {

bool is_http_link(std::string_view link) { return link.starts_with("http://") || link.starts_with("https://"); }

}  // namespace

Result<std::string> fetch_addon_bytes(std::string_view link)
{
    std::string body;
    bool too_large = false;
    HttpStreamHandlers handlers {
        .on_head = [](const HttpHead& head) { return head.status == 200; },
        .on_body =
            [&](std::string_view chunk) {
                if (chunk.size() > k_max_addon_download - body.size()) {
                    too_large = true;
                    return false;
                }
                body.append(chunk);
                return true;
            },
    };
    auto streamed = http_get_stream({ .url = std::string(link) }, handlers);
    if (!streamed.ok())
        return make_error(std::string(link) + ": " + streamed.error());
    if (streamed->head.status != 200)
        return make_error(std::string(link) + ": HTTP " + std::to_string(streamed->head.status));
    if (too_large)
        return make_error(std::string(link) + ": the response body is larger than request limit: " + std::to_string(k_max_addon_download));
    if (streamed->end == HttpEnd::ClosedEarly)
        return make_error(std::string(link) + ": " + streamed->closed_early_text);
    return body;
}

Result<InstalledAddon> install_from_store(const CatalogEntry& entry)
{
    std::string_view link = trim(entry.url);
    if (!is_http_link(link))
        return make_error("ссылка должна начинаться с http:// или https://");
    auto bytes = TRY(fetch_addon_bytes(link));
    std::string_view expected = trim(entry.sha256);
    if (!expected.empty()) {
        std::string computed = sha256_hex(bytes);
        if (ascii_lower(expected) != computed)
            return make_error("контрольная сумма не совпала: ожидалось " + std::string(expected) + ", получено " + computed);
    }
    return install_addon_archive(addon_name_from_url(link), bytes);
}

}  // namespace trv
