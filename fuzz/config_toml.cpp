// "daemon.toml" as the daemon reads it at start: any text gives a configuration or an error, and what
// was read writes out as text that reads back and writes out the same again.
#include "trv/config.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = trv::read_daemon_config(text);
    if (!config)
        return 0;
    std::string written = trv::write_daemon_config(*config);
    auto again = trv::read_daemon_config(written);
    if (!again) {
        std::fprintf(stderr, "written text does not read back: %s\n--- text:\n%s\n", again.error().c_str(), written.c_str());
        std::abort();
    }
    if (trv::write_daemon_config(*again) != written) {
        std::fprintf(stderr, "second write differs\n--- first:\n%s\n", written.c_str());
        std::abort();
    }
    return 0;
}
