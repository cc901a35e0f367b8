/*
 * Checks the text helpers of the widgets: ages in short units, backend names by language, and
 * lower-case captions.
 */
#include "gui/theme/widgets.hpp"

#include <gtest/gtest.h>

namespace trv {
namespace {

TEST(AgoText, UnitsAreCyrillicLettersAtEachBoundary)
{
    constexpr uint64_t now = 1'700'000'000'000;
    struct Case {
        uint64_t age_ms;
        const char* text;
    };
    // The rows sit on both sides of each unit change, and ages are rounded down: 59'999 ms is
    // still 59 seconds, 60'000 ms is one minute. Days are the largest unit tested.
    const Case cases[] = {
        { 999, "0с" }, { 59'999, "59с" }, { 60'000, "1м" }, { 3'599'999, "59м" }, { 3'600'000, "1ч" },
        { 86'399'999, "23ч" }, { 86'400'000, "1д" }, { 172'800'000, "2д" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ago_text(now - c.age_ms, now), c.text);
    }
    // A timestamp of 0 means no time at all and gives a dash. In the next two checks the stamp is
    // later than now, where a plain unsigned subtraction would wrap to a huge age.
    EXPECT_EQ(ago_text(0, now), "—");
    EXPECT_EQ(ago_text(now + 5000, now), "0с") << "a timestamp in the future";
    EXPECT_EQ(ago_text(5000, 0), "0с") << "a clock before 1970";
}

TEST(BackendLabel, TranslatesOnlyTheDescriptiveNames)
{
    EXPECT_STREQ(backend_label(Language::Russian, MonitorBackend::Auto), "авто");
    EXPECT_STREQ(backend_label(Language::English, MonitorBackend::Vdd), "VDD virtual");
    EXPECT_STREQ(backend_label(Language::English, MonitorBackend::Krfb), "kde krfb");
    EXPECT_STREQ(backend_label(Language::Ukrainian, MonitorBackend::Hyprland), "hyprland headless");
    // Ukrainian comes from the shared table, with Russian where it has no entry.
    for (MonitorBackend backend : { MonitorBackend::Auto, MonitorBackend::NiriVirtual, MonitorBackend::Mirror, MonitorBackend::Vdd }) {
        // The Russian label is the key for the Ukrainian lookup, so the expected text is built
        // from it and not written out.
        const char* ru = backend_label(Language::Russian, backend);
        EXPECT_STREQ(backend_label(Language::Ukrainian, backend), tr(Language::Ukrainian, ru, "x"));
    }
}

// A sigma at the end of a word becomes U+03C2, elsewhere U+03C3. The lone sigma takes the ordinary
// form, since no letter stands before it.
TEST(CaptionCase, LowersEveryScriptAndEndsWordsWithFinalSigma)
{
    struct Case {
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        { "VDD Виртуальный", "vdd виртуальный" },
        { "ОБНОВИТЬ", "обновить" },
        { "ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c2" },
        { "ΟΔΟΣ ΣΟΦΙΑ", "\u03bf\u03b4\u03bf\u03c2 \u03c3\u03bf\u03c6\u03b9\u03b1" },
        { "Σ", "\u03c3" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(caption_case(c.input), c.output);
    }
}

}  // namespace
}  // namespace trv
