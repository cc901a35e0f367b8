// Checksum lists from a release: any text either names no digest or a 64-digit lower-case hex one.
#include "update/lib/update.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::string_view name : { std::string_view("trv-daemon-linux-x86_64"), std::string_view() }) {
        auto digest = trv::sha256_for_name(input, name);
        if (!digest)
            continue;
        if (digest->size() != 64 || digest->find_first_not_of("0123456789abcdef") != std::string::npos)
            std::abort();
    }
    return 0;
}
