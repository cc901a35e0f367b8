// Actions as addon manifests carry them: any text either fails to read, or reads to an action whose
// indented text reads back to the same action and writes the same text again. Shell placeholders are
// filled from the same input without failing.
#include "actions/lib/action.hpp"
#include "actions/lib/placeholders.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)trv::render_shell_template(input, { { "v", "x' \"$`\\" }, { "a", "" } });
    auto action = trv::read_action_json(input);
    if (!action.ok())
        return 0;
    std::string once = trv::action_json_text(*action);
    auto again = trv::read_action_json(once);
    if (!again.ok() || !(*again == *action) || trv::action_json_text(*again) != once)
        std::abort();
    return 0;
}
