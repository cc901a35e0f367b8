// Random identifiers and tokens (lowercase hex from getrandom) and Base64 in both directions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trv {

// Fills the buffer from the kernel's secure random source; aborts the process rather than return
// fewer fresh bytes, since the results become access tokens.
void fill_random(void* buffer, size_t size);

// n random bytes as 2n lowercase hexadecimal characters.
std::string random_hex(size_t n);

std::string hex_encode(std::string_view bytes);

std::string base64_encode(std::string_view bytes);
// Lenient: skips every byte outside the alphabet and stops at the first "=".
std::string base64_decode(std::string_view text);

}  // namespace trv
