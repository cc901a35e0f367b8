// Launch statistics of applications ("apps.usage.json": desktop id → count and last launch time) and the
// order they give the application list: most used and most recent first, then by name. Pure functions
// over values; the file itself is read and written by the daemon.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

struct Usage {
    uint64_t count = 0;
    uint64_t last_ms = 0;  // wall clock, milliseconds since the Unix epoch
};

using UsageMap = std::map<std::string, Usage, std::less<>>;

// The statistics file keeps this many ids, those launched most recently.
constexpr size_t k_max_usage_ids = 400;

// The statistics read from the file's text; anything not of the file's shape gives an empty map.
UsageMap read_usage_json(std::string_view text);
// Compact JSON: {"id":{"count":N,"last_ms":T},...}.
std::string write_usage_json(const UsageMap& usage);

// Counts one launch of `id` at `now_ms` (the count stops at its largest value), then keeps only the
// k_max_usage_ids ids with the newest launches.
void record_launch(UsageMap& usage, const std::string& id, uint64_t now_ms);

// What the list is sorted by: the name lower-cased, and the use score when the application has statistics.
struct RankKey {
    std::string lower_name;
    std::optional<double> score;
};

// Score = launches + a recency bonus (4.0 within a day, 3.2 within a week, 2.0 within 30 days, else 1.0).
double usage_score(const Usage& usage, uint64_t now_ms);
RankKey rank_key(std::string_view name, const Usage* usage, uint64_t now_ms);
// True when `a` goes before `b`: scored before unscored, higher score first, then name bytes.
bool rank_before(const RankKey& a, const RankKey& b);

}  // namespace trv
