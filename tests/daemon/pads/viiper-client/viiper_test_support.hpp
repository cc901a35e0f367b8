// Helpers shared by the VIIPER client tests: a client pointed at a fake server, both modes by name,
// a connected pair of local sockets and hex text of bytes.
#pragma once

#include "fake_viiper.hpp"
#include "viiper/session.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>
#include <sys/socket.h>
#include <utility>

namespace viiper::test {

struct Mode {
    const char* name;
    std::optional<std::string> key;
};

inline const Mode k_modes[] = { { "plain", std::nullopt }, { "keyed", "secret" } };

inline ViiperClient client_for(const trv::test::FakeViiper& fake, std::optional<std::string> key)
{
    auto address = parse_socket_address(fake.address());
    EXPECT_TRUE(address.ok());
    return ViiperClient { .addr = *address, .key = std::move(key) };
}

inline std::pair<Fd, Fd> socket_pair()
{
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    return { Fd(fds[0]), Fd(fds[1]) };
}

// Lowercase hex, bytes separated by `separator`.
inline std::string hex(std::span<const uint8_t> bytes, const char* separator = " ")
{
    static const char* k_digits = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty())
            text += separator;
        text += k_digits[byte >> 4];
        text += k_digits[byte & 15];
    }
    return text;
}

inline std::string hex(const std::string& bytes)
{
    return hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace viiper::test
