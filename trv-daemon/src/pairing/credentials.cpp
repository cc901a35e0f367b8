/*
 * Turns a request into new credentials in the shared configuration and answers with the same
 * record a successful pairing returns. Both handlers make their random values first, edit and save
 * in one call to change_config_and_save, and build the reply from a fresh snapshot only after the
 * save succeeded, so the caller receives the token that replaces its old one.
 */
#include "pairing/credentials.hpp"

#include "pairing/lib/auth.hpp"
#include "pairing/pairing.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "trv/ids.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

constexpr size_t k_min_password_chars = 4;

// A wrong type, a missing field and a short text all give nothing, and the caller answers them
// alike. Length is counted in characters, so four Cyrillic letters (8 bytes) are enough.
std::optional<std::string> password_of(const nlohmann::json& body)
{
    if (!body.is_object())
        return std::nullopt;
    auto found = body.find("password");
    if (found == body.end() || !found->is_string())
        return std::nullopt;
    auto password = found->get<std::string>();
    if (utf8_length(password) < k_min_password_chars)
        return std::nullopt;
    return password;
}

}  // namespace

HttpReply set_password(SharedState& state, HttpRequest& request)
{
    auto body = read_body(request);
    if (!body.ok())
        return respond_error(400, body.error());
    auto password = password_of(*body);
    if (!password)
        return respond_error(400, "Пароль должен быть не короче 4 символов");

    // Hashed before the change, so this work is not done while the configuration lock is held.
    auto hash = hash_password(*password);
    auto token = random_hex(k_api_token_bytes);
    auto saved = change_config_and_save(*state.config, [&](DaemonConfig& config) {
        config.api_password_hash = hash;
        config.api_token = token;
        config.setup_done = true;
    });
    if (!saved.ok())
        return respond_error(500, saved.error());

    auto fresh = config_snapshot(*state.config);
    return respond_pair_result(make_pair_result(fresh, fresh.api_token));
}

HttpReply rotate_token(SharedState& state, HttpRequest&)
{
    auto token = random_hex(k_api_token_bytes);
    auto saved = change_config_and_save(*state.config, [&](DaemonConfig& config) { config.api_token = token; });
    if (!saved.ok())
        return respond_error(500, saved.error());

    auto fresh = config_snapshot(*state.config);
    return respond_pair_result(make_pair_result(fresh, token));
}

}  // namespace trv
