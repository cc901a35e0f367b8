// Feeds one text to the readers of what a release and a downloaded program hand the installer (the
// SHA256SUMS file, the help text, the ELF header) and to the autostart block remover that reads the
// user's compositor files: none may crash; a found digest is 64 lower-case hex digits; stripping is
// idempotent and never adds bytes.
#include "autostart/lib/autostart_text.hpp"
#include "install/lib/components.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto digest = trv::expected_sha256(text, trv::k_viiper_asset)) {
        if (digest->size() != 64 || digest->find_first_not_of("0123456789abcdef") != std::string::npos)
            std::abort();
    }
    (void)trv::viiper_version_from_help({ .exit_code = 0, .out = std::string(text) });
    (void)trv::viiper_version_from_help({ .exit_code = 1, .err = std::string(text) });
    (void)trv::is_elf_x86_64(text);
    if (auto stripped = trv::strip_autostart_lines(text)) {
        if (stripped->size() > text.size() || trv::strip_autostart_lines(*stripped))
            std::abort();
    }
    return 0;
}
