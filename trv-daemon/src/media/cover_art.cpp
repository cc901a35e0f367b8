#include "media/cover_art.hpp"

#include "media/media.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "trv/files.hpp"
#include "trv/http_client.hpp"
#include "trv/i18n.hpp"
#include "trv/image.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <atomic>

namespace trv {

namespace {

constexpr std::chrono::milliseconds k_web_timeout { 8'000 };

// Web covers downloading now, across every request thread.
std::atomic<size_t> g_web_downloads { 0 };

// One of the k_max_web_cover_downloads places, held for one download; a download that finds none free
// does not start.
class WebDownloadSlot {
public:
    WebDownloadSlot()
    {
        size_t running = g_web_downloads.load();
        while (running < k_max_web_cover_downloads && !g_web_downloads.compare_exchange_weak(running, running + 1)) { }
        m_taken = running < k_max_web_cover_downloads;
    }
    ~WebDownloadSlot()
    {
        if (m_taken)
            --g_web_downloads;
    }
    WebDownloadSlot(const WebDownloadSlot&) = delete;
    WebDownloadSlot& operator=(const WebDownloadSlot&) = delete;
    bool taken() const { return m_taken; }

private:
    bool m_taken = false;
};

enum class CoverForm { File, Web, Data, Path, Unknown };

CoverForm cover_form(std::string_view address)
{
    if (address.starts_with("file://"))
        return CoverForm::File;
    if (address.starts_with("http://") || address.starts_with("https://"))
        return CoverForm::Web;
    if (address.starts_with("data:"))
        return CoverForm::Data;
    if (address.starts_with('/'))
        return CoverForm::Path;
    return CoverForm::Unknown;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_digit_value(text[i + 1]) >= 0 && hex_digit_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The player names any path or web address it likes (a web page sets a browser player's cover), so only a
// picture leaves the computer: any other file (a key, a configuration) or page (a service on this computer
// or the local network) is refused before its bytes are answered.
bool is_cover_picture(std::string_view bytes)
{
    auto type = picture_type(bytes);
    return type == PictureType::Jpeg || type == PictureType::Png || type == PictureType::Webp;
}

Result<std::string> read_cover_file(const std::string& path, Language lang)
{
    // One byte past the limit is enough to tell a cover that is too large.
    auto bytes = read_regular_file(path, k_max_cover_bytes + 1);
    if (!bytes.ok())
        return make_error("обложка: " + bytes.error());
    if (bytes->size() <= k_max_cover_bytes && !is_cover_picture(*bytes))
        return make_error(tr(lang, "обложка: файл не картинка JPEG, PNG или WebP", "cover: the file is not a JPEG, PNG or WebP picture"));
    return bytes;
}

// Why a web cover's download was stopped by us rather than ended by the server.
enum class WebStop { None, NotPicture, TooLarge };

// The body is judged while it arrives: a reply that does not begin as a picture is dropped after its first
// bytes, and one past the cover limit at the limit, so no download holds more than one cover's bytes.
Result<std::string> fetch_web_cover(const std::string& url, Language lang)
{
    WebDownloadSlot slot;
    if (!slot.taken())
        return make_error(tr(lang, "обложка: слишком много загрузок сразу, попробуйте позже",
            "cover: too many downloads at once, try again later"));
    std::string body;
    WebStop stop = WebStop::None;
    HttpStreamHandlers handlers {
        .on_head = [](const HttpHead& head) { return head.status == 200; },
        .on_body =
            [&](std::string_view chunk) {
                if (chunk.size() > k_max_cover_bytes - body.size()) {
                    stop = WebStop::TooLarge;
                    return false;
                }
                bool judged = body.size() >= k_picture_signature_bytes;
                body.append(chunk);
                if (!judged && body.size() >= k_picture_signature_bytes && !is_cover_picture(body)) {
                    stop = WebStop::NotPicture;
                    return false;
                }
                return true;
            },
    };
    auto streamed = TRY(http_get_stream(HttpGet {
                                            .url = url,
                                            .timeout = k_web_timeout,
                                            .connect_timeout = k_web_timeout,
                                            .plain_http = PlainHttp::Allowed,
                                            .redirects = Redirects::Refuse,
                                        },
        handlers));
    if (streamed.head.status != 200)
        return make_error("обложка: HTTP " + std::to_string(streamed.head.status));
    if (stop == WebStop::TooLarge)
        return make_error("обложка слишком большая");
    if (streamed.end == HttpEnd::ClosedEarly)
        return make_error(streamed.closed_early_text);
    if (stop == WebStop::NotPicture || !is_cover_picture(body))
        return make_error(tr(lang, "обложка: ответ сервера не картинка JPEG, PNG или WebP",
            "cover: the server's reply is not a JPEG, PNG or WebP picture"));
    return body;
}

Result<std::string> decode_data_cover(std::string_view rest)
{
    size_t comma = rest.find(',');
    if (comma == std::string_view::npos)
        return make_error("обложка: плохой data url");
    std::string_view payload = rest.substr(comma + 1);
    if (rest.substr(0, comma).find(";base64") != std::string_view::npos)
        return base64_decode(payload);
    return std::string(payload);
}

Result<std::string> fetch_cover(CoverForm form, const std::string& address, Language lang)
{
    switch (form) {
    case CoverForm::File: return read_cover_file(utf8_lossy(percent_decode(std::string_view(address).substr(7))), lang);
    case CoverForm::Web: return fetch_web_cover(address, lang);
    case CoverForm::Data: return decode_data_cover(std::string_view(address).substr(5));
    case CoverForm::Path: return read_cover_file(address, lang);
    case CoverForm::Unknown: break;
    }
    return make_error("неизвестный формат обложки");
}

std::optional<std::string> cached_cover(MediaPart& media, const std::string& address)
{
    std::lock_guard lock(media.cache_mutex);
    if (media.art_cache.url == address && !media.art_cache.bytes.empty())
        return media.art_cache.bytes;
    return std::nullopt;
}

}  // namespace

Result<std::string> cover_art_bytes(MediaPart& media, std::string_view requested, const PlayerArtUrl& player_art_url,
    Language lang)
{
    std::string address(trim(requested));
    std::optional<std::string> player_address;
    if (address.empty()) {
        player_address = player_art_url();
        address = *player_address;
        if (address.empty())
            return make_error("у трека нет обложки");
    }
    if (auto cached = cached_cover(media, address))
        return std::move(*cached);
    CoverForm form = cover_form(address);
    // A cached address was checked when it was fetched; any other file or web address must be the
    // cover the player reports right now.
    if (form == CoverForm::File || form == CoverForm::Web || form == CoverForm::Path) {
        if (!player_address)
            player_address = player_art_url();
        if (*player_address != address)
            return make_error("обложка: адрес не от текущего плеера");
    }
    auto image = TRY(fetch_cover(form, address, lang));
    if (image.size() > k_max_cover_bytes)
        return make_error("обложка слишком большая");
    std::lock_guard lock(media.cache_mutex);
    media.art_cache = ArtCache { address, image };
    return image;
}

Result<std::string> cover_art_bytes(MediaPart& media, std::string_view address, Language lang)
{
    return cover_art_bytes(media, address, [&media] { return player_metadata(media).art_url; }, lang);
}

HttpReply cover_art_route(const RouteArgs& args)
{
    auto address = query_param(args.request.query(), "url").value_or("");
    auto lang = parse_language(config_snapshot(*args.state.config).lang);
    auto image = cover_art_bytes(*args.state.media, address, lang);
    if (!image.ok())
        return respond_error(404, image.error());
    std::string type = mime_from_bytes(*image);
    return respond_bytes(std::move(type), std::move(*image));
}

}  // namespace trv
