/*
 * Applies security edits to a configuration passed in and builds a client's detail line. The edits
 * alter only the object they are given; storing it is the caller's part.
 */
#include "gui/pages/security_model.hpp"

#include "gui/theme/widgets.hpp"

#include <algorithm>

namespace trv {

bool password_change_allowed(std::string_view password, std::string_view repeat)
{
    return password_acceptable(password, repeat);
}

void change_password(DaemonConfig& config, const NewCredentials& credentials)
{
    // Hash and token are replaced together, so the token held under the old password no longer
    // matches.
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
    // Erases each record with this id; an unknown id changes nothing.
    std::erase_if(config.clients, [id](const ClientRecord& client) { return client.id == id; });
}

std::string client_detail_text(const ClientRecord& client, uint64_t now_ms)
{
    return client.id + " · " + ago_text(client.last_seen_ms, now_ms);
}

}  // namespace trv
