/*
 * Produces random bytes and ids from the kernel's random source and converts bytes to hex and to
 * and from base64. random_hex fills a buffer through fill_random and passes it to hex_encode; the
 * base64 pair works on its own. No function keeps state between calls.
 */
#include "trv/ids.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

namespace trv {

// Returns only once the whole buffer is filled. If the source fails, the process aborts, so no
// caller can go on with predictable bytes.
void fill_random(void* buffer, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t filled = 0;
    while (filled < size) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // asks again for just the remainder.
        ssize_t n = ::getrandom(bytes + filled, size - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            std::fputs("trv-daemon: the system's random source failed\n", stderr);
            std::abort();
        }
        filled += static_cast<size_t>(n);
    }
}

std::string hex_encode(std::string_view bytes)
{
    static constexpr char k_digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        out += k_digits[byte >> 4];
        out += k_digits[byte & 0x0F];
    }
    return out;
}

// The text is twice as long as n: 8 bytes give 16 hex digits.
std::string random_hex(size_t n)
{
    std::string bytes(n, '\0');
    fill_random(bytes.data(), n);
    return hex_encode(bytes);
}

std::string base64_encode(std::string_view bytes)
{
    static constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Each started group of three bytes takes four characters, so 2 bytes reserve (2 + 2) / 3 * 4
    // = 4.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) | (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        out += k_alphabet[(v >> 6) & 63];
        out += k_alphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes remain, and the missing low bits stay zero. "Ma" gives 0x4D6100, which
        // is written as "TWE=".
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2)
            v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += k_alphabet[(v >> 18) & 63];
        out += k_alphabet[(v >> 12) & 63];
        out += rest == 2 ? k_alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Stops at the first '=' and skips characters outside the alphabet, such as line breaks, so it
// never reports an error.
std::string base64_decode(std::string_view text)
{
    std::string out;
    uint32_t accumulator = 0;
    int bits = 0;
    for (unsigned char ch : text) {
        if (ch == '=')
            break;
        int value;
        if (ch >= 'A' && ch <= 'Z')
            value = ch - 'A';
        else if (ch >= 'a' && ch <= 'z')
            value = ch - 'a' + 26;
        else if (ch >= '0' && ch <= '9')
            value = ch - '0' + 52;
        else if (ch == '+')
            value = 62;
        else if (ch == '/')
            value = 63;
        else
            continue;
        // Old bits may fall off the top harmlessly, as at most 12 are still needed. For "TWE=", W
        // completes 0x4D, E completes 0x61, and the 2 bits left over are dropped.
        accumulator = (accumulator << 6) | static_cast<uint32_t>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((accumulator >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace trv
