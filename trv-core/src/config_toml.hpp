// Inside trv-core only: the reading primitives under the configuration's record readers. A reader
// returns false on refusal after recording the first failure and the node it happened at, from which the
// report gives line, column, the line of the file and the message.
#pragma once

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <toml++/toml.h>
#include <utility>
#include <vector>

namespace trv::config_toml {

struct Failure {
    std::string message;
    toml::source_region where;
};

struct Context {
    std::optional<Failure> failure;

    bool fail(const toml::node& at, std::string message)
    {
        if (!failure)
            failure = Failure { std::move(message), at.source() };
        return false;
    }
};

bool is_date_or_time(const toml::node& node);
// The found value as refusals name it: string "abc", integer `1`, float `1.5`, boolean `true`,
// a sequence, a map, date `1979-05-27`.
std::string describe(const toml::node& node);
// Records "invalid type: {found}, expected {expected}".
bool invalid_type(Context& c, const toml::node& node, std::string_view expected);
// A table's entries in the order the file gives them, so the first fault in the file is the one reported.
std::vector<std::pair<std::string_view, const toml::node*>> entries_in_file_order(const toml::table& table);

// Strict scalar and list readers: no conversion between kinds; integers must fit the field.
bool read_value(Context& c, const toml::node& node, std::string& out);
bool read_value(Context& c, const toml::node& node, bool& out);
bool read_value(Context& c, const toml::node& node, uint8_t& out);
bool read_value(Context& c, const toml::node& node, uint16_t& out);
bool read_value(Context& c, const toml::node& node, uint32_t& out);
bool read_value(Context& c, const toml::node& node, uint64_t& out);
bool read_value(Context& c, const toml::node& node, std::vector<std::string>& out);
// Any value, as the equal JSON value (never refuses).
bool read_value(Context& c, const toml::node& node, nlohmann::json& out);
nlohmann::json to_json(const toml::node& node);

// "TOML parse error at line L, column C", the line of the text under a gutter, carets under the
// offending place (to its end, or to the end of the line when it spans several) and the message.
std::string error_report(std::string_view text, const toml::source_region& where, std::string_view message);

}  // namespace trv::config_toml
