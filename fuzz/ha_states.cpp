// Home Assistant's entity list (GET /api/states) as the refresh thread reads it.
#include "ha/lib/ha_client.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto entities = trv::parse_ha_states(std::string_view(reinterpret_cast<const char*>(data), size));
    if (entities.ok()) {
        trv::JsonWriter writer;
        for (const auto& entity : *entities) {
            trv::write_json(writer, entity);
            (void)trv::entity_display_name(entity);
        }
        (void)trv::capture_light_preset(*entities);
    }
    return 0;
}
