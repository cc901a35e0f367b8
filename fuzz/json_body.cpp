// A request body as the routes read it: capped, strict, at most 128 levels, repeated keys kept or refused.
#include "server/reply.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)trv::parse_json_body(bytes, trv::DuplicateKeys::Keep);
    (void)trv::parse_json_body(bytes, trv::DuplicateKeys::Refuse);
    return 0;
}
