/*
 * Turns the caller's optional record level into reader options, so repeated keys are refused only
 * in objects whose path is exactly that long.
 */
#include "ha/lib/ha_json.hpp"

#include "trv/json_reader.hpp"

namespace trv {

Result<nlohmann::json> parse_ha_json(std::string_view text, std::optional<int> record_depth)
{
    JsonReadOptions options { .texts = &k_json_record_errors };
    if (record_depth) {
        options.duplicates = DuplicateKeys::RefuseInRecords;
        options.is_record = [depth = static_cast<size_t>(*record_depth)](const JsonPath& path) { return path.size() == depth; };
    }
    return parse_json(text, options);
}

}  // namespace trv
