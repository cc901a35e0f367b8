/*
 * Keeps the security page's decisions and wording testable without a window. The four edits touch
 * only the DaemonConfig they are given; they neither lock nor save, so the caller has to do both.
 * The pause notice takes its times from clock_text and its counts from the PairingPause passed in.
 */
#include "pairing/page/security_model.hpp"

#include "gui/app.hpp"
#include "gui/theme/widgets.hpp"
#include "pairing/pairing.hpp"

#include <algorithm>
#include <cstdio>

namespace trv {

bool password_change_allowed(std::string_view password, std::string_view repeat)
{
    return password_acceptable(password, repeat);
}

void change_password(DaemonConfig& config, const NewCredentials& credentials)
{
    config.api_password_hash = credentials.hash;
    config.api_token = credentials.token;
    config.setup_done = true;
}

void rotate_token(DaemonConfig& config, std::string token)
{
    config.api_token = std::move(token);
}

void set_public_access(DaemonConfig& config, bool allow)
{
    config.allow_public = allow;
}

void forget_client(DaemonConfig& config, std::string_view id)
{
    // An unknown id leaves the list unchanged.
    std::erase_if(config.clients, [id](const ClientRecord& client) { return client.id == id; });
}

std::string client_detail_text(const ClientRecord& client, uint64_t now_ms)
{
    return client.id + " · " + ago_text(client.last_seen_ms, now_ms);
}

std::string clock_text(uint64_t wall_ms, int64_t utc_offset_s)
{
    constexpr int64_t k_day_s = 86'400;
    int64_t seconds = static_cast<int64_t>(wall_ms / 1000) + utc_offset_s;
    // The remainder keeps the sign of the dividend in C++, so a negative time needs another day
    // added. With 3600 s and an offset of -7200 s, -3600 becomes 82800, shown as 23:00.
    int64_t of_day = ((seconds % k_day_s) + k_day_s) % k_day_s;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(of_day / 3600), static_cast<int>(of_day % 3600 / 60));
    return text;
}

// The pause holds one entry for each source, so the second number counts distinct addresses, not
// attempts.
PairingPauseNotice pairing_pause_notice(const PairingPause& pause, Language lang, int64_t utc_offset_s)
{
    return PairingPauseNotice {
        .title = fill_braces(tr(lang, "спаривание приостановлено с {}", "pairing paused since {}"),
            { clock_text(pause.since_ms, utc_offset_s) }),
        .detail = fill_braces(tr(lang, "неверных паролей: {} · адресов: {}", "wrong passwords: {} · addresses: {}"),
            { std::to_string(pause.failures), std::to_string(pause.sources.size()) }),
        .hint = fill_braces(tr(lang, "новые деки не смогут спариться до {} или пока вы не разрешите снова.",
                                "new decks cannot pair until {} or until you allow it again."),
            { clock_text(pause.until_ms, utc_offset_s) }),
    };
}

}  // namespace trv
