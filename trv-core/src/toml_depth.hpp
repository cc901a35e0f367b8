// Inside trv-core only: how deeply a TOML text nests its tables and arrays, found in one pass over the
// text before the TOML reader sees it. toml++ recurses once per level of dotted keys and table headers
// with no bound of its own, so a file deep enough overflows the stack of whoever reads it.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace trv {

// Levels a "daemon.toml" may nest: well above what the writer makes of any value the API stores (JSON
// nests at most 128 levels, under a record path of at most 6), far below what exhausts a thread's stack.
constexpr size_t k_max_toml_depth = 256;

// The byte offset of the first place where the text nests deeper than `limit` levels (the root table
// is level 0; every key component, header component, array and array of tables adds one), or nothing.
// Text that is not valid TOML is scanned as well as it goes; the TOML reader reports its faults.
std::optional<size_t> find_toml_depth_excess(std::string_view text, size_t limit = k_max_toml_depth);

}  // namespace trv
