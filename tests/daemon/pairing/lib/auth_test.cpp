/*
 * Checks password hashing, password verification and hex decoding. hash_password and
 * verify_password are first run against each other, then pinned from outside: once by the
 * sha256sum program, once by a published digest stored with an empty salt. A mistake shared by
 * both functions would pass the first check but not the other two. hex_decode supplies the raw
 * salt for the sha256sum check and has its own test of accepted and refused text.
 */
#include "test_support.hpp"

#include "pairing/lib/auth.hpp"
#include "trv/process.hpp"

#include <gtest/gtest.h>

using namespace trv;

namespace {

// SHA-256 of "abc" (FIPS 180-2 test vector).
constexpr std::string_view k_abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

}  // namespace

TEST(PasswordHash, StoredFormIsSaltDollarDigestInLowercaseHex)
{
    auto stored = hash_password("секрет");
    // 32 hex digits for a 16-byte salt, the dollar sign at index 32, then 64 digits for a SHA-256
    // digest: 32 + 1 + 64 = 97.
    ASSERT_EQ(stored.size(), 97u);
    EXPECT_EQ(stored[32], '$');
    for (size_t i = 0; i < stored.size(); ++i) {
        if (i == 32)
            continue;
        EXPECT_NE(std::string_view("0123456789abcdef").find(stored[i]), std::string_view::npos) << i;
    }
    EXPECT_NE(hash_password("секрет"), stored) << "each hash draws a new salt";
    EXPECT_TRUE(verify_password("секрет", stored));
    EXPECT_FALSE(verify_password("секрет ", stored));
    EXPECT_FALSE(verify_password("Секрет", stored));
    EXPECT_FALSE(verify_password("", stored));
}

TEST(PasswordHash, DigestMatchesAnIndependentSha256OfSaltAndPassword)
{
    trv::test::TempHome home;
    const std::string password = "pa$$ wörd";
    auto stored = hash_password(password);
    auto salt = hex_decode(stored.substr(0, 32));
    ASSERT_TRUE(salt);
    auto input = home.root() / "digest-input";
    // The digest covers the decoded salt bytes followed by the password, not the salt's hex text.
    trv::test::write_text(input, *salt + password);
    auto out = run_capture("sha256sum", { input.string() });
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out->substr(0, 64), stored.substr(33));
}

TEST(PasswordHash, VerifiesKnownVectorsAndRefusesMalformedValues)
{
    // With nothing before the dollar sign the hash input is the password alone, so the known
    // digest of "abc" applies.
    const std::string empty_salt = "$" + std::string(k_abc_digest);
    EXPECT_TRUE(verify_password("abc", empty_salt));
    EXPECT_TRUE(verify_password("abc", std::string("$BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD")));
    EXPECT_FALSE(verify_password("abd", empty_salt));

    struct Case {
        std::string_view name;
        std::string stored;
    };
    const Case cases[] = {
        { "empty (no password set)", "" },
        { "no dollar", std::string(k_abc_digest) },
        { "odd salt", "0$" + std::string(k_abc_digest) },
        { "non-hex salt", "zz$" + std::string(k_abc_digest) },
        { "odd digest", "$" + std::string(k_abc_digest.substr(1)) },
        { "short digest", "$" + std::string(k_abc_digest.substr(2)) },
        { "long digest", "$" + std::string(k_abc_digest) + "00" },
        { "second dollar", "$" + std::string(k_abc_digest) + "$" },
        { "0x prefix", "$0x" + std::string(k_abc_digest.substr(2)) },
    };
    // The "0x prefix" value has the right length, 2 + 62 = 64 characters, so it must fail on the
    // letter x itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verify_password("abc", c.stored));
    }
}

TEST(HexDecode, PairsOfDigitsOnly)
{
    EXPECT_EQ(hex_decode(""), std::string());
    // The explicit length 3 keeps the leading zero byte, at which a plain C string would end.
    EXPECT_EQ(hex_decode("00fFa0"), std::string("\x00\xff\xa0", 3));
    for (std::string_view bad : { "0", "abc", "0g", " 0", "+1", "0x" })
        EXPECT_EQ(hex_decode(bad), std::nullopt) << bad;
}
