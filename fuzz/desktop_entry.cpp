// Desktop entry files come from any package or user folder: the parser, the Exec splitter and the Icon
// reading must take any bytes without crashing or reading out of bounds.
#include "apps/lib/desktop_entry.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto entry = trv::parse_desktop_entry(text, [](const std::string& program) { return program.size() % 2 == 0; });
    if (entry) {
        (void)trv::split_exec_command(entry->exec);
        (void)trv::parse_icon_value(entry->icon);
        (void)trv::desktop_entry_source("/usr/share/applications/x.desktop", entry->categories);
    }
    (void)trv::split_exec_command(text);
    (void)trv::unescape_desktop_value(text);
    (void)trv::desktop_id_from_file_name(text);
    return 0;
}
