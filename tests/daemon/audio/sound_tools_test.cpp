/*
 * Checks that support for raw recording is read from a recorder's help text, with small shell
 * scripts standing in for the tool. The text counts on either output stream, even when the tool
 * exits with an error.
 */
#include "audio/sound_tools.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(SoundTools, RawProbeReadsTheToolsHelp)
{
    struct Case {
        const char* name;
        const char* script;
        bool takes_raw;
    };
    const Case cases[] = {
        { "help on standard output lists --raw", "echo '  -a, --raw   RAW mode'", true },
        { "help on standard error lists --raw", "echo '  --raw' >&2; exit 1", true },
        // What PipeWire 0.3.65 prints: no such option, so every recorder started with it dies.
        { "help without --raw", "echo '  --target  Set node target'", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        home.add_tool("pw-record", c.script);
        EXPECT_EQ(pipewire_takes_raw("pw-record"), c.takes_raw);
    }
    // A recorder that cannot be found must count as having no raw support.
    test::TempHome home;
    EXPECT_FALSE(pipewire_takes_raw("trv-no-such-recorder"));
}

}  // namespace
}  // namespace trv
