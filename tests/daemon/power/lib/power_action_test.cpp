/*
 * Checks how a typed power command becomes an action and which words the action is reported with.
 * Accepted names ignore ASCII case and surrounding blanks, and several synonyms lead to one
 * action; everything else gives nullopt.
 */
#include "power/lib/power_action.hpp"

#include <gtest/gtest.h>

using namespace trv;

TEST(PowerAction, AcceptedNames)
{
    // A nullopt action means the text must be refused.
    struct Case {
        std::string_view text;
        std::optional<PowerAction> action;
    };
    const Case cases[] = {
        { "lock", PowerAction::Lock },
        { "sleep", PowerAction::Suspend },
        { "SUSPEND", PowerAction::Suspend },
        { "reboot", PowerAction::Reboot },
        { "restart", PowerAction::Reboot },
        { "shutdown", PowerAction::PowerOff },
        { "poweroff", PowerAction::PowerOff },
        { "power_off", PowerAction::PowerOff },
        { " Screen_OFF ", PowerAction::ScreenOff },
        { "monitor_off", PowerAction::ScreenOff },
        { "display_off\n", PowerAction::ScreenOff },
        { "Power-Off", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "lock-session", std::nullopt },
        { "LОCK", std::nullopt },  // a Cyrillic О is not folded
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_power_action(c.text), c.action);
    }
    // The log name is one fixed word per action, whichever synonym was typed: "SUSPEND" and
    // "sleep" are both logged as "sleep".
    EXPECT_EQ(power_log_name(PowerAction::Suspend), "sleep");
    EXPECT_EQ(power_success_text(PowerAction::Suspend), "сон");
    EXPECT_EQ(power_log_name(PowerAction::PowerOff), "shutdown");
    EXPECT_EQ(power_success_text(PowerAction::ScreenOff), "экран выключен");
}
