/*
 * Keeps launch statistics as a map and derives the list order from them. The JSON functions
 * convert the map to and from text, record_launch updates it and trims it to its limit, and
 * rank_key with rank_before turn its entries into a sort order.
 */
#include "apps/lib/app_usage.hpp"

#include "trv/json_reader.hpp"
#include "trv/json_writer.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace trv {

namespace {

constexpr double k_day_ms = 86'400'000.0;

// An absent counter reads as 0, while a negative, fractional or non-numeric one gives nothing and
// makes the caller discard the whole file.
std::optional<uint64_t> read_counter(const nlohmann::json& record, const char* key)
{
    auto field = record.find(key);
    if (field == record.end())
        return 0;
    if (!field->is_number_unsigned())
        return std::nullopt;
    return field->get<uint64_t>();
}

}  // namespace

UsageMap read_usage_json(std::string_view text)
{
    auto parsed = parse_json(text);
    if (!parsed.ok() || !parsed->is_object())
        return {};
    const auto& document = *parsed;
    UsageMap usage;
    for (const auto& [id, record] : document.items()) {
        if (!record.is_object())
            return {};
        auto count = read_counter(record, "count");
        auto last_ms = read_counter(record, "last_ms");
        if (!count || !last_ms)
            return {};
        usage[id] = Usage { *count, *last_ms };
    }
    return usage;
}

std::string write_usage_json(const UsageMap& usage)
{
    JsonWriter writer;
    writer.begin_object();
    for (const auto& [id, entry] : usage) {
        writer.key(id);
        writer.begin_object();
        writer.field("count", entry.count);
        writer.field("last_ms", entry.last_ms);
        writer.end_object();
    }
    writer.end_object();
    return writer.take();
}

void record_launch(UsageMap& usage, const std::string& id, uint64_t now_ms)
{
    Usage& entry = usage[id];
    if (entry.count < std::numeric_limits<uint64_t>::max())
        ++entry.count;
    entry.last_ms = now_ms;
    if (usage.size() <= k_max_usage_ids)
        return;
    // Keys are copied out so that erasing from the map cannot disturb the selection. nth_element
    // only partitions: with 401 ids the one with the oldest launch lands at index 400 and is
    // erased.
    std::vector<std::pair<uint64_t, std::string>> by_time;
    by_time.reserve(usage.size());
    for (const auto& [key, value] : usage)
        by_time.emplace_back(value.last_ms, key);
    auto keep_end = by_time.begin() + k_max_usage_ids;
    std::nth_element(by_time.begin(), keep_end, by_time.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (auto it = keep_end; it != by_time.end(); ++it)
        usage.erase(it->second);
}

double usage_score(const Usage& usage, uint64_t now_ms)
{
    // The comparison guards the unsigned subtraction, which would wrap for a launch time ahead of
    // now; such an entry has age 0.
    double age_days = now_ms > usage.last_ms ? static_cast<double>(now_ms - usage.last_ms) / k_day_ms : 0.0;
    // Three launches, the last two days ago, score 3 + 3.2 = 6.2 and pass five launches last made
    // 40 days ago, 5 + 1.0 = 6.0.
    double bonus = age_days <= 1.0 ? 4.0 : age_days <= 7.0 ? 3.2 : age_days <= 30.0 ? 2.0 : 1.0;
    return static_cast<double>(usage.count) + bonus;
}

RankKey rank_key(std::string_view name, const Usage* usage, uint64_t now_ms)
{
    RankKey key { unicode_lower(name), std::nullopt };
    if (usage)
        key.score = usage_score(*usage, now_ms);
    return key;
}

bool rank_before(const RankKey& a, const RankKey& b)
{
    if (a.score && b.score && *a.score != *b.score)
        return *a.score > *b.score;
    // Equal scores, or two missing ones, fall through to the name.
    if (a.score.has_value() != b.score.has_value())
        return a.score.has_value();
    return a.lower_name < b.lower_name;
}

}  // namespace trv
