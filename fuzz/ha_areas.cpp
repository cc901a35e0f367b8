// The rendered areas template (POST /api/template), plain text lines.
#include "ha/lib/ha_client.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)trv::parse_ha_areas(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
