/*
 * Starts a thread through spawn_detached and checks its shortened name and its ownership of a
 * moved Fd.
 */
#include "trv/fd.hpp"
#include "trv/threads.hpp"

#include <future>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

using namespace trv;

TEST(SpawnDetached, NamesTheThreadAndTakesMoveOnlyState)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    std::promise<std::string> name;
    auto seen = name.get_future();
    bool started = spawn_detached("trv-a-long-thread-name", ThreadRequired::Yes,
        [owned = std::move(writer), &name]() mutable {
            char text[32] = {};
            pthread_getname_np(pthread_self(), text, sizeof text);
            name.set_value(text);
            owned.reset();  // the thread owns the write end; the reader sees end of file
        });
    ASSERT_TRUE(started);
    EXPECT_EQ(seen.get(), "trv-a-long-thre") << "Linux keeps 15 bytes of a name";
    char byte = 0;
    // Blocks until the thread has closed the write end, which comes after set_value. name is
    // captured by reference, so this wait also keeps it alive through its last use.
    EXPECT_EQ(::read(reader.get(), &byte, 1), 0);
}
