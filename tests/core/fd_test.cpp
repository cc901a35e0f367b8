/*
 * Follows both ends of a real pipe through moves, reset, release and close, asking the kernel
 * whether they are still open.
 */
#include "trv/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace trv;

TEST(Fd, OwnsOneDescriptorAtATime)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // F_GETFD fails on a closed descriptor, so this sees the real state and not what the wrapper
    // believes.
    auto is_open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    {
        Fd first(ends[0]);
        Fd second(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(second.get(), ends[0]);
        Fd third;
        third = std::move(second);
        EXPECT_TRUE(is_open(ends[0]));
        third.reset(ends[1]);
        EXPECT_FALSE(is_open(ends[0])) << "reset closes the old descriptor";
        EXPECT_EQ(third.release(), ends[1]);
        EXPECT_FALSE(third.valid());
        EXPECT_TRUE(third.close()) << "closing nothing succeeds";
    }
    EXPECT_TRUE(is_open(ends[1])) << "a released descriptor stays open";
    Fd last(ends[1]);
    EXPECT_TRUE(last.close());
    EXPECT_FALSE(is_open(ends[1]));
}
