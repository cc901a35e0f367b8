// Thin wrappers over OpenSSL for the session: SHA-256, HMAC-SHA256, PBKDF2 and ChaCha20-Poly1305 with a
// 12-byte nonce, a 16-byte tag and no associated data. Stateless; any thread.
#pragma once

#include "viiper/session.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace viiper {

using Bytes = std::span<const uint8_t>;
using Digest = std::array<uint8_t, 32>;

inline Bytes as_bytes(std::string_view text) { return { reinterpret_cast<const uint8_t*>(text.data()), text.size() }; }

Digest sha256(std::initializer_list<Bytes> parts);
Digest hmac_sha256(Bytes key, std::initializer_list<Bytes> parts);

// Writes plaintext.size() + 16 bytes (ciphertext, then tag) to `out`.
bool aead_seal(const SecretKey& key, const uint8_t* nonce, Bytes plaintext, uint8_t* out);
// `sealed` is ciphertext followed by the tag; false when it does not authenticate.
bool aead_open(const SecretKey& key, const uint8_t* nonce, Bytes sealed, std::vector<uint8_t>& plaintext);

}  // namespace viiper
