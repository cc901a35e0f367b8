// Feeds arbitrary bytes as an addon archive: every entry is read under the size stop, and every safe
// path stays relative and free of ".." parts.
#include "addons/lib/zip_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto archive = trv::ZipArchive::open(bytes);
    if (!archive.ok())
        return 0;
    for (size_t i = 0; i < archive->entry_count() && i < 64; ++i) {
        auto entry = archive->entry(i);
        if (!entry.ok())
            continue;
        if (auto path = trv::zip_safe_path(entry->name)) {
            if (path->starts_with('/') || *path == ".." || path->starts_with("../") || path->find("/../") != std::string::npos)
                __builtin_trap();
        }
        uint64_t total = 0;
        (void)archive->read(i, [&](std::string_view chunk) -> trv::Result<void> {
            total += chunk.size();
            if (total > entry->declared_size)
                __builtin_trap();
            return {};
        });
    }
    return 0;
}
