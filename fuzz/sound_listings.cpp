// Feeds one text to the readers of the sound server's listings: none may crash, and every stream they
// return must carry an index and a name.
#include "audio/lib/sound_listings.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto streams = trv::sink_inputs_from_json(text);
    for (const auto& stream : streams) {
        if (stream.index == 0 || stream.name.empty())
            std::abort();
    }
    if (trv::distinct_by_name(streams).size() > streams.size())
        std::abort();
    for (const auto& name : trv::parse_short_sources(text)) {
        if (name.empty() || name.find('\t') != std::string::npos || name.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
