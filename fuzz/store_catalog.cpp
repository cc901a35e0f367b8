// Feeds arbitrary bytes as a store's catalog document; every completed entry carries an id and a link.
#include "addons/lib/store_catalog.hpp"
#include "trv/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entries = trv::parse_catalog(text);
    if (!entries.ok())
        return 0;
    for (const auto& entry : trv::complete_catalog(*entries, "https://store.example/s")) {
        if (trv::trim(entry.id).empty() || !entry.url.starts_with("http"))
            __builtin_trap();
        if (trv::addon_name_from_url(entry.url).empty())
            __builtin_trap();
    }
    return 0;
}
