/*
 * Builds a display name, trimming before the cut so that leading blanks use up none of the byte
 * limit.
 */
#include "settings/lib/daemon_name.hpp"

#include "trv/text.hpp"

namespace trv {

std::string daemon_name_from(std::string_view text)
{
    return trim_copy(utf8_prefix(trim(text), k_max_daemon_name_bytes));
}

}  // namespace trv
