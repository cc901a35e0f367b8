// The fixed values of the VIIPER API protocol (handshake labels, key derivation, frame limit) and the
// client's own bounds on waiting and on reply sizes. Constants only; safe from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace viiper {

// The hello opens with these five bytes: "eVI1" and a NUL.
constexpr std::string_view k_magic { "eVI1\0", 5 };
constexpr std::string_view k_auth_label = "VIIPER-Auth-v1";
constexpr std::string_view k_session_label = "VIIPER-Session-v1";
constexpr std::string_view k_key_salt = "VIIPER-Key-v1";
constexpr uint32_t k_key_iterations = 100000;
constexpr size_t k_key_size = 32;
constexpr size_t k_nonce_size = 32;  // client and server nonces of the handshake
constexpr size_t k_hello_size = 5 + k_nonce_size + 32;  // magic, client nonce, HMAC-SHA256 proof
constexpr size_t k_handshake_reply_size = 35;  // "OK", NUL, server nonce

// Frames: a big-endian u32 length, then a 12-byte nonce, the ciphertext and a 16-byte tag.
constexpr size_t k_frame_nonce_size = 12;
constexpr size_t k_frame_tag_size = 16;
constexpr size_t k_frame_overhead = k_frame_nonce_size + k_frame_tag_size;
constexpr uint32_t k_max_frame_length = 2 * 1024 * 1024;

// Our own bounds: a listener that accepts and never answers must not hold a caller for ever, and a
// server that never stops talking must not fill the memory.
constexpr std::chrono::milliseconds k_connect_limit { 2000 };
constexpr std::chrono::milliseconds k_request_limit { 5000 };  // one request, handshake included
constexpr std::chrono::milliseconds k_stream_send_limit { 1000 };
constexpr size_t k_max_reply_size = 1024 * 1024;
constexpr size_t k_max_refusal_size = 64 * 1024;  // what follows a refused handshake's 35 bytes

}  // namespace viiper
