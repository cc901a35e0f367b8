#include "daemon_main.hpp"

#include "trv/version.hpp"

#include <iostream>

namespace trv {

int daemon_main(int, char**)
{
    std::cout << k_program_name << " " << k_version << "\n";
    return 0;
}

}  // namespace trv
