// Feeds arbitrary bytes as an "addon.json": a manifest that reads must write a canonical text that reads
// back to the same text.
#include "addons/lib/addon_manifest.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto manifest = trv::read_addon_manifest(text);
    if (!manifest.ok())
        return 0;
    std::string canonical = trv::write_addon_manifest(*manifest);
    auto again = trv::read_addon_manifest(canonical);
    if (!again.ok() || trv::write_addon_manifest(*again) != canonical)
        __builtin_trap();
    (void)trv::addon_folder_name(manifest->id);
    return 0;
}
