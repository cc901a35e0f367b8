// The pairing password's stored form and the comparison of secrets: a salted SHA-256 hash written as
// "<32 hex salt>$<64 hex digest>", checked without revealing where a candidate differs.
// Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trv {

constexpr size_t k_password_salt_bytes = 16;

// A fresh 16-byte salt from the system's secure random source, then "$", then SHA-256 over the salt
// followed by the password's bytes; lowercase hex, 97 characters.
std::string hash_password(std::string_view password);
// True when `stored` is such a hash of `password` (hex of either case; the salt may have any even
// length, zero included). Anything malformed is a mismatch.
bool verify_password(std::string_view password, std::string_view stored);
// Pairs of hex digits (either case) to bytes; an odd length or any other character gives nothing.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace trv
