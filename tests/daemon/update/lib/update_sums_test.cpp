// The digest a release's checksum list gives for one file.
#include "update/lib/update.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

const std::string k_a(64, 'a');
// The last character differs from the rest, so a digest with a lost or shifted end would not
// compare equal.
const std::string k_b = std::string(63, 'B') + "C";

TEST(UpdateSums, DigestForName)
{
    struct Case {
        const char* name;
        std::string sums;
        std::string file;
        std::optional<std::string> digest;
    };
    // A line must carry 64 hex digits and the whole name: `x-trv` is no match for `trv`. A leading
    // `./`, the `*` of binary mode and a trailing carriage return are not part of the name, and
    // the digest comes back in lower case. An empty name asks for a digest standing alone.
    const Case cases[] = {
        { "text mode", k_a + "  trv\n" + k_b + "  trv.deb\n", "trv", k_a },
        { "binary mode, upper case", k_a + "  trv\n" + k_b + " *trv.deb\r\n", "trv.deb", std::string(63, 'b') + "c" },
        { "dot slash", k_a + "  ./trv\n", "trv", k_a },
        { "missing name", k_a + "  trv.deb\n", "trv", std::nullopt },
        { "name is only a suffix", k_a + "  x-trv\n", "trv", std::nullopt },
        { "short digest", std::string(63, 'a') + "  trv\n", "trv", std::nullopt },
        { "not hex", std::string(63, 'a') + "g  trv\n", "trv", std::nullopt },
        { "lone digest asked for", "\n" + k_a + "\n", "", k_a },
        { "lone digest does not name a file", k_a + "\n", "trv", std::nullopt },
        { "two lines are not a lone digest", k_a + "\n" + k_a + "\n", "", std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sha256_for_name(c.sums, c.file), c.digest);
    }
}

}  // namespace
}  // namespace trv
