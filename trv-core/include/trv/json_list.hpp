// Writes a list as one JSON array: texts as JSON strings, records each by their own write_json.
// Stateless.
#pragma once

#include "trv/json_writer.hpp"

#include <ranges>
#include <string>
#include <type_traits>

namespace trv {

template<std::ranges::input_range Records>
void write_json_list(JsonWriter& writer, const Records& records)
{
    writer.begin_array();
    for (const auto& record : records) {
        if constexpr (std::is_same_v<std::ranges::range_value_t<Records>, std::string>)
            writer.value(record);
        else
            write_json(writer, record);
    }
    writer.end_array();
}

}  // namespace trv
