/*
 * Builds and opens length-prefixed ChaCha20-Poly1305 frames and moves them whole over a socket.
 * seal turns the caller's counter into a nonce, encrypts through chacha and puts the length in
 * front; receive_frame reads and checks that length, reads the body and hands its nonce and
 * ciphertext back to chacha. Nothing is remembered between calls, so the caller must not seal
 * twice with the same key and counter.
 */
#include "fake_viiper_wire.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>

namespace trv::test::wire {

std::string sha256(const std::string& data)
{
    std::string digest(32, '\0');
    EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), nullptr, EVP_sha256(), nullptr);
    return digest;
}

std::string hmac_sha256(const std::string& key, const std::string& data)
{
    std::string digest(32, '\0');
    unsigned length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
        data.size(), reinterpret_cast<unsigned char*>(digest.data()), &length);
    return digest;
}

// Encrypts (decrypt = false) or decrypts with ChaCha20-Poly1305; `text` is the plaintext or the ciphertext
// followed by its tag. Returns ciphertext plus tag, or the plaintext; nothing when it fails to verify.
std::optional<std::string> chacha(const std::string& key, const std::string& nonce, std::string text, bool decrypt)
{
    std::string tag;
    if (decrypt) {
        // The last 16 bytes are the tag. A shorter text cannot hold one, and the subtraction below
        // would wrap around.
        if (text.size() < 16)
            return std::nullopt;
        tag = text.substr(text.size() - 16);
        text.resize(text.size() - 16);
    }
    auto* context = EVP_CIPHER_CTX_new();
    auto* k = reinterpret_cast<const unsigned char*>(key.data());
    auto* n = reinterpret_cast<const unsigned char*>(nonce.data());
    // The 16 spare bytes take the tag when encrypting and are cut off again when decrypting.
    std::string out(text.size() + 16, '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    int length = 0, final_length = 0;
    // The order matters: decrypting must set the tag before the final step, which verifies it,
    // while encrypting can fetch the tag only after that step. Only pointers are passed, so the
    // key must hold 32 bytes and the nonce 12.
    bool ok = EVP_CipherInit_ex(context, EVP_chacha20_poly1305(), nullptr, k, n, decrypt ? 0 : 1) == 1
        && EVP_CipherUpdate(context, o, &length, reinterpret_cast<const unsigned char*>(text.data()),
               static_cast<int>(text.size())) == 1
        && (!decrypt || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_SET_TAG, 16, tag.data()) == 1)
        && EVP_CipherFinal_ex(context, o + length, &final_length) == 1
        && (decrypt || EVP_CIPHER_CTX_ctrl(context, EVP_CTRL_AEAD_GET_TAG, 16, o + text.size()) == 1);
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return std::nullopt;
    out.resize(decrypt ? text.size() : text.size() + 16);
    return out;
}

std::string u32_be(uint32_t value)
{
    return { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
        static_cast<char>(value) };
}

bool send_text(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // One send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed
        // peer a failed call instead of a SIGPIPE that would end the process.
        ssize_t sent = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

std::optional<std::string> receive_exact(int fd, size_t size)
{
    std::string bytes(size, '\0');
    size_t done = 0;
    while (done < size) {
        ssize_t received = ::recv(fd, bytes.data() + done, size - done, 0);
        if (received <= 0)
            return std::nullopt;
        done += static_cast<size_t>(received);
    }
    return bytes;
}

std::string seal(const std::string& key, uint64_t counter, const std::string& plaintext)
{
    // Four zero bytes and the big-endian counter make the 12-byte nonce.
    std::string nonce = std::string(4, '\0') + u32_be(static_cast<uint32_t>(counter >> 32)) + u32_be(static_cast<uint32_t>(counter));
    std::string sealed = *chacha(key, nonce, plaintext, false);
    // The length leaves out its own four bytes: 5 bytes of plaintext seal to 21, the length says
    // 33 and 37 go out.
    return u32_be(static_cast<uint32_t>(12 + sealed.size())) + nonce + sealed;
}

std::optional<std::string> receive_frame(int fd, const std::string& key)
{
    auto header = receive_exact(fd, 4);
    if (!header)
        return std::nullopt;
    uint32_t length = (uint32_t(uint8_t((*header)[0])) << 24) | (uint32_t(uint8_t((*header)[1])) << 16)
        | (uint32_t(uint8_t((*header)[2])) << 8) | uint8_t((*header)[3]);
    // 28 is a nonce plus a tag around an empty plaintext. The upper bound is checked before a
    // buffer of that size is allocated.
    if (length < 28 || length > 2 * 1024 * 1024)
        return std::nullopt;
    auto body = receive_exact(fd, length);
    if (!body)
        return std::nullopt;
    return chacha(key, body->substr(0, 12), body->substr(12), true);
}

}  // namespace trv::test::wire
