/*
 * Checks that secrets_equal needs equal bytes and equal lengths, and that two empty strings match.
 */
#include "trv/secret.hpp"

#include <gtest/gtest.h>

using namespace trv;

TEST(SecretsEqual, NeedsSameLengthAndBytes)
{
    EXPECT_TRUE(secrets_equal("", ""));
    EXPECT_TRUE(secrets_equal("token", "token"));
    EXPECT_FALSE(secrets_equal("token", "tokem"));
    EXPECT_FALSE(secrets_equal("token", "token2"));
    EXPECT_FALSE(secrets_equal("", "x"));
}
