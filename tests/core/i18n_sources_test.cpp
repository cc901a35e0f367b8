// Reads the product's own sources and checks that every text they hand to `tr` has a Ukrainian table
// entry and an English text: a Russian text without an entry shows up as Russian in a Ukrainian window.
#include "trv/i18n.hpp"
#include "trv_test_paths.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace trv;

namespace {

namespace fs = std::filesystem;

constexpr const char* k_product_folders[] = { "trv-core", "trv-daemon" };
// `tr` itself and the table take texts as parameters, not as literals.
constexpr const char* k_not_callers[] = { "trv-core/src/i18n.cpp", "trv-core/include/trv/i18n.hpp",
    "trv-core/src/i18n_uk_table.cpp" };
// The window's sources keep their (Russian, English) pairs side by side, in calls and in tables: the
// window's shell (gui/) and every feature's page folder (<feature>/page/).
bool in_window_sources(const std::string& relative)
{
    static const std::regex k_window_folder(R"(trv-daemon/src/(gui|[a-z_]+/page)/.+)");
    return std::regex_match(relative, k_window_folder);
}

struct KeptAsIs {
    const char* ru;
    const char* reason;
};
// Russian texts next to an English one in the window's sources that are not `tr` pairs.
constexpr KeptAsIs k_kept_as_is[] = {
    { "Русский", "the language picker names each language in that language" },
};

// One run of adjacent string literals ("a" "b" is one text), decoded.
struct Literal {
    std::string text;
    int line = 0;
};

// The code with comments dropped and each literal run replaced by one '"', plus the runs in order.
struct Skeleton {
    std::string code;
    std::vector<size_t> literal_at;  // position of each run's '"' in `code`
    std::vector<Literal> literals;
};

char decode_escape(char c)
{
    switch (c) {
    case 'n': return '\n';
    case 't': return '\t';
    case '0': return '\0';
    default: return c;  // \" \\ \'
    }
}

Skeleton skeleton_of(const std::string& source)
{
    Skeleton out;
    int line = 1;
    bool in_run = false;  // the last token was a literal: the next one joins its run
    size_t i = 0;
    auto append_text = [&](std::string text) {
        if (in_run) {
            out.literals.back().text += text;
            return;
        }
        out.literal_at.push_back(out.code.size());
        out.code += '"';
        out.literals.push_back({ std::move(text), line });
        in_run = true;
    };
    while (i < source.size()) {
        char c = source[i];
        if (c == '\n')
            ++line;
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            size_t end = source.find("*/", i + 2);
            if (end == std::string::npos)
                break;
            line += static_cast<int>(std::count(source.begin() + i, source.begin() + end, '\n'));
            i = end + 2;
            continue;
        }
        if (c == 'R' && i + 1 < source.size() && source[i + 1] == '"') {
            size_t open = source.find('(', i + 2);
            std::string close = ")" + source.substr(i + 2, open - i - 2) + "\"";
            size_t end = open == std::string::npos ? open : source.find(close, open);
            if (end == std::string::npos)
                break;
            std::string text = source.substr(open + 1, end - open - 1);
            line += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            append_text(std::move(text));
            i = end + close.size();
            continue;
        }
        if (c == '"') {
            std::string text;
            for (++i; i < source.size() && source[i] != '"'; ++i)
                text += source[i] == '\\' ? decode_escape(source[++i]) : source[i];
            append_text(std::move(text));
            ++i;
            continue;
        }
        // A quote after a digit or letter separates digits (10'000) or ends a prefix, not a character.
        bool char_literal = c == '\'' && (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1])));
        if (char_literal) {
            for (++i; i < source.size() && source[i] != '\''; ++i)
                i += source[i] == '\\' ? 1 : 0;
            out.code += "' '";
            ++i;
            in_run = false;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c)))
            in_run = false;
        out.code += c;
        ++i;
    }
    return out;
}

bool has_cyrillic(const std::string& text)
{
    // Every Cyrillic letter's UTF-8 form starts with 0xD0..0xD3.
    for (unsigned char byte : text)
        if (byte >= 0xD0 && byte <= 0xD3)
            return true;
    return false;
}

struct TrText {
    std::string where;  // file:line
    std::string ru;
    std::string en;
};

struct Scan {
    std::vector<TrText> calls;        // tr(language, "ru", "en")
    std::vector<TrText> window_pairs;  // "ru", "en" side by side in the window's sources
    std::vector<std::string> indirect_calls;  // tr(language, record.ru, record.en) and the like
};

Scan scan_product()
{
    static const std::regex k_tr_call(R"re(\btr\(((?:[^,;()"]|\([^()"]*\))+),\s*"\s*,\s*"\s*\))re");
    static const std::regex k_tr_any(R"re(\btr\()re");
    static const std::regex k_pair(R"re("\s*,\s*")re");
    const fs::path root = fs::weakly_canonical(fs::path(TRV_TESTS_DIR) / "..");
    Scan scan;
    for (const char* folder : k_product_folders) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp"))
                continue;
            const std::string relative = entry.path().lexically_relative(root).generic_string();
            if (std::find(std::begin(k_not_callers), std::end(k_not_callers), relative) != std::end(k_not_callers))
                continue;
            Skeleton skeleton = skeleton_of(test::read_text(entry.path()));
            auto literal_index = [&](size_t position) {
                auto found = std::lower_bound(skeleton.literal_at.begin(), skeleton.literal_at.end(), position);
                return static_cast<size_t>(found - skeleton.literal_at.begin());
            };
            auto text_at = [&](size_t index) {
                const Literal& literal = skeleton.literals[index];
                return TrText { relative + ":" + std::to_string(literal.line), literal.text,
                    skeleton.literals[index + 1].text };
            };
            std::set<size_t> direct_starts;
            const std::string& code = skeleton.code;
            for (std::sregex_iterator it(code.begin(), code.end(), k_tr_call), end; it != end; ++it) {
                direct_starts.insert(static_cast<size_t>(it->position()));
                size_t ru_quote = static_cast<size_t>(it->position(1) + it->length(1));
                scan.calls.push_back(text_at(literal_index(code.find('"', ru_quote))));
            }
            for (std::sregex_iterator it(code.begin(), code.end(), k_tr_any), end; it != end; ++it)
                if (!direct_starts.contains(static_cast<size_t>(it->position())))
                    scan.indirect_calls.push_back(relative);
            if (!in_window_sources(relative))
                continue;
            // Pairs overlap in rows like { "on", "включено", "on" }: try every literal as a pair's start.
            for (size_t index = 0; index + 1 < skeleton.literals.size(); ++index) {
                size_t from = skeleton.literal_at[index];
                std::string between = code.substr(from, skeleton.literal_at[index + 1] - from + 1);
                TrText pair = text_at(index);
                if (std::regex_match(between, k_pair) && has_cyrillic(pair.ru) && !has_cyrillic(pair.en))
                    scan.window_pairs.push_back(std::move(pair));
            }
        }
    }
    return scan;
}

const Scan& product_scan()
{
    static const Scan scan = scan_product();
    return scan;
}

std::set<std::string_view> ukrainian_keys()
{
    std::set<std::string_view> keys;
    for (const auto& pair : ukrainian_table())
        keys.insert(pair.ru);
    return keys;
}

bool kept_as_is(const std::string& ru)
{
    for (const auto& kept : k_kept_as_is)
        if (ru == kept.ru)
            return true;
    return false;
}

}  // namespace

TEST(SourceTexts, SkeletonJoinsRunsAndSkipsCommentsAndCharacters)
{
    Skeleton skeleton = skeleton_of("a = '\"'; // \"no\"\n"
                                    "tr(lang, \"при\" \"вет\\\"\", R\"x(he\"llo)x\"); /* \"no\" */ n = 10'000; b = \"x\";");
    EXPECT_EQ(skeleton.code, "a = ' '; \ntr(lang, \" , \");  n = 10'000; b = \";");
    ASSERT_EQ(skeleton.literals.size(), 3u);
    EXPECT_EQ(skeleton.literals[0].text, "привет\"");
    EXPECT_EQ(skeleton.literals[0].line, 2);
    EXPECT_EQ(skeleton.literals[1].text, "he\"llo");
    EXPECT_EQ(skeleton.literals[2].text, "x");
}

TEST(SourceTexts, EveryTrCallHasUkrainianAndEnglishTexts)
{
    const Scan& scan = product_scan();
    // Hundreds of calls exist; a handful means the scan itself broke.
    ASSERT_GT(scan.calls.size(), 300u);
    const auto keys = ukrainian_keys();
    for (const auto& call : scan.calls) {
        SCOPED_TRACE(call.where + " \"" + call.ru + "\"");
        if (has_cyrillic(call.ru)) {
            EXPECT_TRUE(keys.contains(call.ru)) << "no Ukrainian text";
        }
        EXPECT_FALSE(call.en.empty()) << "no English text";
        EXPECT_FALSE(has_cyrillic(call.en)) << "English text is not English: " << call.en;
    }
}

TEST(SourceTexts, EveryRussianEnglishPairOfTheWindowHasUkrainian)
{
    const Scan& scan = product_scan();
    // Calls through a record's fields take their texts from tables that sit in the window's sources.
    ASSERT_FALSE(scan.indirect_calls.empty());
    for (const auto& file : scan.indirect_calls)
        EXPECT_TRUE(in_window_sources(file)) << file << " calls tr with texts from a table outside the window's folders";
    const auto keys = ukrainian_keys();
    std::set<std::string> kept_seen;
    for (const auto& pair : scan.window_pairs) {
        SCOPED_TRACE(pair.where + " \"" + pair.ru + "\"");
        if (kept_as_is(pair.ru)) {
            kept_seen.insert(pair.ru);
            continue;
        }
        EXPECT_TRUE(keys.contains(pair.ru)) << "no Ukrainian text";
    }
    for (const auto& kept : k_kept_as_is)
        EXPECT_TRUE(kept_seen.contains(kept.ru)) << "no longer in the sources: " << kept.ru << " (" << kept.reason << ")";
}
