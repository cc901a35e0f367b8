/*
 * Runs hashing, key derivation and ChaCha20-Poly1305 through OpenSSL. Each digest or cipher call
 * makes its own context, freed by its unique_ptr on every return path, so calls share nothing.
 * Sealing and opening agree on one layout, ciphertext followed by tag, and neither handles the
 * nonce's place in a frame; the caller supplies it and must not reuse one under the same key.
 */
#include "crypto.hpp"

#include "viiper/constants.hpp"

#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace viiper {

namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

// A plain memset on an object about to die may be optimised away; OPENSSL_cleanse is not.
void SecretKey::wipe() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

SecretKey derive_key(std::string_view key_text)
{
    SecretKey key;
    // PBKDF2 hashes a password longer than the HMAC block itself, as HMAC prescribes.
    PKCS5_PBKDF2_HMAC(key_text.data(), static_cast<int>(key_text.size()),
        reinterpret_cast<const unsigned char*>(k_key_salt.data()), static_cast<int>(k_key_salt.size()),
        static_cast<int>(k_key_iterations), EVP_sha256(), static_cast<int>(key.bytes.size()), key.bytes.data());
    return key;
}

Digest sha256(std::initializer_list<Bytes> parts)
{
    Digest digest {};
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // Parts run together without separators, so {"ab", "c"} and {"abc"} give the same digest.
    for (auto part : parts)
        EVP_DigestUpdate(context.get(), part.data(), part.size());
    EVP_DigestFinal_ex(context.get(), digest.data(), nullptr);
    return digest;
}

Digest hmac_sha256(Bytes key, std::initializer_list<Bytes> parts)
{
    // The one-shot HMAC call takes a single contiguous message, so the parts are joined first.
    std::vector<uint8_t> message;
    for (auto part : parts)
        message.insert(message.end(), part.begin(), part.end());
    Digest digest {};
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), digest.data(),
        &length);
    return digest;
}

bool aead_seal(const SecretKey& key, const uint8_t* nonce, Bytes plaintext, uint8_t* out)
{
    CipherContext context(EVP_CIPHER_CTX_new());
    int length = 0;
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.bytes.data(), nonce) != 1)
        return false;
    // Empty plaintext skips the update; the output is then the 16-byte tag alone.
    if (!plaintext.empty()
        && EVP_EncryptUpdate(context.get(), out, &length, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
        return false;
    // Finalising completes the tag, so it must precede the tag read. It also overwrites `length`,
    // which is why the tag's place comes from plaintext.size(): 5 bytes of text put it at out + 5.
    if (EVP_EncryptFinal_ex(context.get(), out + length, &length) != 1)
        return false;
    return EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(k_frame_tag_size),
               out + plaintext.size())
        == 1;
}

bool aead_open(const SecretKey& key, const uint8_t* nonce, Bytes sealed, std::vector<uint8_t>& plaintext)
{
    // Keeps the subtraction below from wrapping; 20 sealed bytes leave 4 of text.
    if (sealed.size() < k_frame_tag_size)
        return false;
    size_t text_size = sealed.size() - k_frame_tag_size;
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context || EVP_DecryptInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, key.bytes.data(), nonce) != 1)
        return false;
    plaintext.resize(text_size);
    int length = 0;
    if (text_size > 0
        && EVP_DecryptUpdate(context.get(), plaintext.data(), &length, sealed.data(), static_cast<int>(text_size)) != 1)
        return false;
    auto* tag = const_cast<uint8_t*>(sealed.data() + text_size);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(k_frame_tag_size), tag) != 1)
        return false;
    // Only this call checks the tag. On false, `plaintext` may already hold unauthenticated bytes,
    // which the caller must discard.
    return EVP_DecryptFinal_ex(context.get(), plaintext.data() + length, &length) == 1;
}

}  // namespace viiper
