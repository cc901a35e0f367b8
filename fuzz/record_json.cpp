// JSON text read for typed records (notification lists, addon manifests, pairing bodies): the first
// byte picks which objects count as records; the rest is the text.
#include "trv/json_fields.hpp"
#include "trv/json_reader.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    trv::RecordPathTest tests[] = {
        [](const trv::JsonPath& path) { return path.empty(); },
        [](const trv::JsonPath& path) { return path.size() == 1; },
        [](const trv::JsonPath& path) { return !path.empty() && path.back() == "[]"; },
        [](const trv::JsonPath&) { return true; },
    };
    auto parsed = trv::parse_json(text,
        { .duplicates = trv::DuplicateKeys::RefuseInRecords, .is_record = tests[data[0] % 4], .texts = &trv::k_json_record_errors });
    if (parsed && parsed->is_object()) {
        for (const auto& [key, value] : parsed->items()) {
            (void)trv::json_string_field(value);
            (void)trv::json_bool_field(value);
            (void)trv::json_u64_field(value);
            (void)trv::json_u8_field(value);
        }
    }
    return 0;
}
