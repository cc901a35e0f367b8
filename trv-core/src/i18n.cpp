#include "trv/i18n.hpp"

#include "trv/text.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace trv {

namespace {

// Keys view the table's string literals, so a lookup with a string_view never allocates.
using UkrainianMap = std::unordered_map<std::string_view, const char*>;

std::once_flag g_table_once;
// Built once and never freed: the window and request threads may still translate while the
// process exits.
const UkrainianMap* g_table = nullptr;

struct MissingReports {
    std::mutex mutex;
    std::unordered_set<std::string> reported;
};

MissingReports& missing_reports()
{
    static auto* reports = new MissingReports;
    return *reports;
}

// Helps whoever fills the table: each untranslated text is named once per process, only on request.
void report_missing(const char* ru)
{
    if (std::getenv("TRV_UK_MISSING") == nullptr)
        return;
    auto& reports = missing_reports();
    std::lock_guard lock(reports.mutex);
    if (!reports.reported.insert(ru).second)
        return;
    std::string line = "uk: no translation for \"";
    line += ru;
    line += "\"\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

Language parse_language(std::string_view text)
{
    std::string code = ascii_lower(trim(text));
    if (code == "en" || code == "eng" || code == "english")
        return Language::English;
    if (code == "uk" || code == "ua" || code == "ukr" || code == "ukrainian" || code == "українська")
        return Language::Ukrainian;
    return Language::Russian;
}

void init_translation_table()
{
    std::call_once(g_table_once, [] {
        auto pairs = ukrainian_table();
        auto* table = new UkrainianMap;
        table->reserve(pairs.size());
        for (const auto& pair : pairs)
            table->emplace(pair.ru, pair.uk);
        g_table = table;
    });
}

const char* tr(Language language, const char* ru, const char* en)
{
    switch (language) {
    case Language::Russian:
        return ru;
    case Language::English:
        return en;
    case Language::Ukrainian:
        break;
    }
    init_translation_table();
    if (auto found = g_table->find(std::string_view(ru)); found != g_table->end())
        return found->second;
    report_missing(ru);
    return ru;
}

}  // namespace trv
