// The window suite's entry: where the build found network namespaces usable, every test process
// (CTest starts one per test case) gets a private network before the first daemon starts.
#include "private_network.hpp"

#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
#ifdef TRV_WINDOW_PRIVATE_NETWORK
    if (auto fault = trv::test::enter_private_network()) {
        std::fprintf(stderr, "no private network for the daemons: %s\n", fault->c_str());
        return 1;
    }
#endif
    return RUN_ALL_TESTS();
}
