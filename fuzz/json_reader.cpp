// Feeds arbitrary bytes to the JSON reader with the request-body options and with the record options.
#include "trv/json_reader.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)trv::parse_json(text, { .duplicates = trv::DuplicateKeys::Refuse });
    (void)trv::parse_json(text,
        { .duplicates = trv::DuplicateKeys::RefuseInRecords,
            .is_record = [](const trv::JsonPath& path) { return path.size() <= 1; },
            .texts = &trv::k_json_record_errors });
    return 0;
}
