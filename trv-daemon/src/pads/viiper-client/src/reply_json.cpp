/*
 * Hands the text to the shared JSON reader, marking only the empty path as a record, so the
 * duplicate-key refusal stops at the top level.
 */
#include "reply_json.hpp"

#include "trv/json_reader.hpp"

namespace viiper {

trv::Result<nlohmann::json> parse_reply_object(std::string_view text)
{
    return trv::parse_json(text,
        trv::JsonReadOptions {
            .duplicates = trv::DuplicateKeys::RefuseInRecords,
            .is_record = [](const trv::JsonPath& path) { return path.empty(); },
            .texts = &trv::k_json_record_errors,
        });
}

}  // namespace viiper
