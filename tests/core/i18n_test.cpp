/*
 * Checks how language codes are parsed, how a Russian and English pair turns into the text for a
 * language, and how missing Ukrainian texts are reported on stderr. The Russian text is the lookup
 * key, and it is also the fallback when the table has no entry. Reports are remembered for the
 * whole process and each text is written once, so every test that expects a report uses texts no
 * other test reports. The environment variable is process-wide too, which is why a guard object
 * clears it at the end of a test.
 */
#include "trv/i18n.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace trv;

namespace {

// Sets or clears TRV_UK_MISSING for one test and clears it again afterwards.
class MissingReportVariable {
public:
    // Null means the variable is absent; an empty string still sets it, and the tests below count
    // that as asking for reports.
    explicit MissingReportVariable(const char* value)
    {
        if (value)
            ::setenv("TRV_UK_MISSING", value, 1);
        else
            ::unsetenv("TRV_UK_MISSING");
    }
    ~MissingReportVariable() { ::unsetenv("TRV_UK_MISSING"); }
};

// Collects brace groups with their contents, so {delta:+} and {delta} count as different. A set
// drops order and repeats, which leaves a translation free to move a placeholder.
std::set<std::string> placeholders(const std::string& text)
{
    static const std::regex k_placeholder(R"(\{[^{}]*\})");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), k_placeholder), end; it != end; ++it)
        found.insert(it->str());
    return found;
}

struct TellingRow {
    const char* ru;
    const char* uk;
};

// Covers format specs, apostrophes, punctuation and words spelled the same in both languages; each
// key must also be present in the table.
constexpr TellingRow k_telling_rows[] = {
    {"мин", "хв"},
    {"время вышло", "час вийшов"},
    {"продолжить", "продовжити"},
    {"Громкость {percent}%", "Гучність {percent}%"},
    {"Громкость {delta:+}%", "Гучність {delta:+}%"},
    {"трансляция не идёт: {error}", "трансляція не йде: {error}"},
    {"необязательно", "необов'язково"},
    {"звук компьютера", "звук комп'ютера"},
    {"нужен пароль администратора", "потрібен пароль адміністратора"},
    {"устройства ещё не загружены — нажмите «загрузить»", "пристрої ще не завантажені — натисніть «завантажити»"},
    {"Torvaline · компьютер", "Torvaline · комп'ютер"},
    {"VDD виртуальный", "VDD віртуальний"},
    {"домен", "домен"},
    {"bluetooth", "bluetooth"},
    {"Авто", "Авто"},
    {"авто", "авто"},
};

}  // namespace

TEST(ParseLanguage, RecognisesCodesAfterTrimAndAsciiFolding)
{
    struct Case {
        std::string_view input;
        Language expected;
    };
    // Only ASCII letters are folded: "UA" matches in capitals, but the Cyrillic name with a
    // capital first letter does not. Whatever is not recognised, the empty string and the prefix
    // "engl" included, becomes Russian.
    constexpr Case k_cases[] = {
        {"  EN  ", Language::English},
        {"eng", Language::English},
        {"English", Language::English},
        {"Ukrainian", Language::Ukrainian},
        {"\tUA\n", Language::Ukrainian},
        {"ukr", Language::Ukrainian},
        {"uk", Language::Ukrainian},
        {"українська", Language::Ukrainian},
        {"Українська", Language::Russian},
        {"ru", Language::Russian},
        {"de", Language::Russian},
        {"", Language::Russian},
        {"engl", Language::Russian},
    };
    for (const auto& c : k_cases) {
        SCOPED_TRACE(std::string(c.input));
        EXPECT_EQ(parse_language(c.input), c.expected);
    }
}

TEST(Translate, RussianAndEnglishReturnTheirOwnArgument)
{
    const char* ru = "время вышло";
    const char* en = "time is up";
    // On const char* EXPECT_EQ compares addresses, so this proves the very argument comes back and
    // not an equal copy.
    EXPECT_EQ(tr(Language::Russian, ru, en), ru);
    EXPECT_EQ(tr(Language::English, ru, en), en);
}

TEST(Translate, UkrainianComesFromTheTable)
{
    for (const auto& row : k_telling_rows) {
        SCOPED_TRACE(row.ru);
        EXPECT_STREQ(tr(Language::Ukrainian, row.ru, "english"), row.uk);
    }
    // The result is the table's own text, not a copy.
    const auto& first = ukrainian_table().front();
    EXPECT_EQ(tr(Language::Ukrainian, first.ru, "x"), first.uk);
}

TEST(Translate, UkrainianMissFallsBackToRussianNeverEnglish)
{
    MissingReportVariable no_report(nullptr);
    // Keys match byte for byte: a trailing blank or another capitalisation is a different text.
    constexpr const char* k_misses[] = {"такого текста нет", "мин ", "Время вышло", "ДОМЕН", "Bluetooth"};
    for (const char* ru : k_misses) {
        SCOPED_TRACE(ru);
        EXPECT_EQ(tr(Language::Ukrainian, ru, "english differs"), ru);
    }
}

TEST(UkrainianTable, HoldsUniqueKeysWithMatchingPlaceholders)
{
    auto table = ukrainian_table();
    // An exact count: adding or removing a table entry means changing it here.
    ASSERT_EQ(table.size(), 1117u);
    std::set<std::string_view> keys;
    for (const auto& pair : table) {
        SCOPED_TRACE(pair.ru);
        EXPECT_TRUE(keys.insert(pair.ru).second) << "duplicate key";
        EXPECT_STRNE(pair.uk, "");
        EXPECT_EQ(placeholders(pair.ru), placeholders(pair.uk));
    }
    for (const auto& row : k_telling_rows)
        EXPECT_TRUE(keys.contains(row.ru)) << row.ru;
}

TEST(MissingReport, WritesEachDistinctTextOnceWhenAsked)
{
    MissingReportVariable report("");
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i)
        tr(Language::Ukrainian, "первый пропуск", "first miss");
    tr(Language::Ukrainian, "второй пропуск", "second miss");
    tr(Language::Ukrainian, "первый пропуск", "first miss");
    // The translation equals the Russian text here, yet the entry exists, so it is no miss.
    tr(Language::Ukrainian, "домен", "domain");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "uk: no translation for \"первый пропуск\"\n"
        "uk: no translation for \"второй пропуск\"\n");
}

TEST(MissingReport, SilentWithoutTheVariable)
{
    MissingReportVariable no_report(nullptr);
    testing::internal::CaptureStderr();
    tr(Language::Ukrainian, "тихий пропуск", "quiet miss");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The variable is read at each miss, and a text kept quiet before is still reported once.
    ::setenv("TRV_UK_MISSING", "1", 1);
    testing::internal::CaptureStderr();
    tr(Language::Ukrainian, "тихий пропуск", "quiet miss");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "uk: no translation for \"тихий пропуск\"\n");
}

TEST(MissingReport, ConcurrentFirstUseBuildsOnceAndReportsOnce)
{
    // Set before the threads start, because changing the environment while others read it is a
    // data race.
    MissingReportVariable report("1");
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // One counter per thread, so no lock is needed; they are read after the joins.
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 200; ++i) {
                if (std::string_view(tr(Language::Ukrainian, "продолжить", "continue")) != "продовжити")
                    ++wrong[t];
                tr(Language::Ukrainian, "общий пропуск", "shared miss");
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 1600 misses from eight threads must give a single line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "uk: no translation for \"общий пропуск\"\n");
    EXPECT_EQ(wrong, std::vector<int>(8, 0));
}
