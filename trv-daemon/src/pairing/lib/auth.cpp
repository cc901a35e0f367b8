/*
 * Turns a pairing password into its stored text and checks a candidate against that text. Both
 * directions go through salted_sha256: hash_password feeds it a new random salt and writes salt
 * and digest as hex, while verify_password decodes both halves, hashes the candidate with the same
 * salt and compares raw bytes. Salt size may change freely, but the order of salt and password may
 * not, or hashes already stored stop matching.
 */
#include "pairing/lib/auth.hpp"

#include "trv/ids.hpp"
#include "trv/secret.hpp"
#include "trv/text.hpp"

#include <array>
#include <cstdlib>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace trv {

namespace {

constexpr size_t k_digest_bytes = 32;

// SHA-256 over the salt followed by the password. OpenSSL fails here only when it cannot allocate,
// and a password check must never pass by accident, so that ends the process.
std::array<unsigned char, k_digest_bytes> salted_sha256(std::string_view salt, std::string_view password)
{
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::array<unsigned char, k_digest_bytes> digest {};
    unsigned int length = 0;
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1
        || EVP_DigestUpdate(context.get(), salt.data(), salt.size()) != 1
        || EVP_DigestUpdate(context.get(), password.data(), password.size()) != 1
        || EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != k_digest_bytes)
        std::abort();
    return digest;
}

}  // namespace

std::string hash_password(std::string_view password)
{
    std::string salt(k_password_salt_bytes, '\0');
    fill_random(salt.data(), salt.size());
    auto digest = salted_sha256(salt, password);
    return hex_encode(salt) + "$"
        + hex_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

bool verify_password(std::string_view password, std::string_view stored)
{
    // The split is at the first '$'; a second one would land in the digest half, where hex_decode
    // refuses it.
    auto dollar = stored.find('$');
    if (dollar == std::string_view::npos)
        return false;
    // The digest was taken over the salt's raw bytes, not its hex, so the salt is decoded before
    // hashing again.
    auto salt = hex_decode(stored.substr(0, dollar));
    auto expected = hex_decode(stored.substr(dollar + 1));
    if (!salt || !expected)
        return false;
    auto digest = salted_sha256(*salt, password);
    return secrets_equal(*expected, std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> hex_decode(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = hex_digit_value(text[i]);
        int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For "4f" high is 4 and low is 15, so the byte is 4 * 16 + 15 = 79.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

}  // namespace trv
