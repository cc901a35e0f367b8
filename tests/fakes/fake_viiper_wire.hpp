// The fake VIIPER server's own wire helpers: hashes, the AEAD, big-endian lengths, whole sends and
// receives, and frames. Written apart from the client's code so that the two check each other. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trv::test::wire {

std::string sha256(const std::string& data);
std::string hmac_sha256(const std::string& key, const std::string& data);
// ChaCha20-Poly1305: encrypts to ciphertext plus tag, or decrypts ciphertext plus tag (nothing when it
// does not verify).
std::optional<std::string> chacha(const std::string& key, const std::string& nonce, std::string text, bool decrypt);
std::string u32_be(uint32_t value);
bool send_text(int fd, const std::string& bytes);
std::optional<std::string> receive_exact(int fd, size_t size);
// A whole frame (length, nonce, ciphertext, tag) with the nonce of `counter`.
std::string seal(const std::string& key, uint64_t counter, const std::string& plaintext);
// One frame's plaintext; nothing at the end of the stream or on a frame that is short, long or forged.
std::optional<std::string> receive_frame(int fd, const std::string& key);

}  // namespace trv::test::wire
