// Reply records from their JSON form. Field order follows the records' declaration, which is also the
// order of the array form.
#include "reply_json.hpp"

#include "viiper/requests.hpp"

#include <array>

namespace viiper {

namespace {

using nlohmann::json;

// The values of the record's fields, in field order.
template<size_t N>
trv::Result<std::array<const json*, N>> record_fields(
    const json& value, std::string_view record, const std::array<std::string_view, N>& names)
{
    // The pointers borrow from `value`, so the caller must keep that JSON alive until the fields
    // are read.
    std::array<const json*, N> fields {};
    if (value.is_array()) {
        // The array form has no names to match, so its length must be exact: three values for
        // PingResponse fail, where an object with a third key passes.
        if (value.size() != N)
            return trv::make_error("invalid length " + std::to_string(value.size()) + ", expected struct "
                + std::string(record) + " with " + std::to_string(N) + " elements");
        for (size_t i = 0; i < N; ++i)
            fields[i] = &value[i];
        return fields;
    }
    if (!value.is_object())
        return trv::make_error("invalid type: " + trv::describe_json_value(value) + ", expected struct "
            + std::string(record));
    // Lookup follows field order, so the first missing field is the one reported. A key holding
    // null counts as present here and is refused later by its type reader.
    for (size_t i = 0; i < N; ++i) {
        auto found = value.find(names[i]);
        if (found == value.end())
            return trv::make_error("missing field `" + std::string(names[i]) + "`");
        fields[i] = &*found;
    }
    return fields;
}

template<typename Unsigned>
trv::Result<Unsigned> read_unsigned(const json& value, std::string_view type)
{
    if (value.is_number_unsigned() && value.get<uint64_t>() <= std::numeric_limits<Unsigned>::max())
        return static_cast<Unsigned>(value.get<uint64_t>());
    if (value.is_number_integer())
        return trv::make_error("invalid value: " + trv::describe_json_value(value) + ", expected " + std::string(type));
    return trv::make_error("invalid type: " + trv::describe_json_value(value) + ", expected " + std::string(type));
}

trv::Result<uint32_t> read_u32(const json& value) { return read_unsigned<uint32_t>(value, "u32"); }

trv::Result<std::string> read_text(const json& value)
{
    if (!value.is_string())
        return trv::make_error("invalid type: " + trv::describe_json_value(value) + ", expected a string");
    return value.get<std::string>();
}

// Refuses null and arrays as well, which is what keeps Device::deviceSpecific an object.
trv::Result<json> read_map(const json& value)
{
    if (!value.is_object())
        return trv::make_error("invalid type: " + trv::describe_json_value(value) + ", expected a map");
    return value;
}

// The two records that carry only a bus id.
template<typename Record>
trv::Result<Record> parse_bus_record(std::string_view text, std::string_view name)
{
    // Held in a named local because `fields` points into it.
    json value = TRY(parse_reply_object(text));
    auto fields = TRY(record_fields<1>(value, name, { "busId" }));
    return Record { .busId = TRY(read_u32(*fields[0])) };
}

}  // namespace

trv::Result<ProblemJson> parse_problem_json(std::string_view text)
{
    json value = TRY(parse_reply_object(text));
    auto fields = TRY(record_fields<3>(value, "ProblemJson", { "status", "title", "detail" }));
    // Braced initialisers run left to right and TRY returns at the first failure, so if both
    // status and title are wrong, the error is about status.
    return ProblemJson {
        .status = TRY(read_unsigned<uint16_t>(*fields[0], "u16")),
        .title = TRY(read_text(*fields[1])),
        .detail = TRY(read_text(*fields[2])),
    };
}

trv::Result<PingResponse> parse_ping_response(std::string_view text)
{
    json value = TRY(parse_reply_object(text));
    auto fields = TRY(record_fields<2>(value, "PingResponse", { "server", "version" }));
    // Both {"server":"a","version":"b"} and ["a","b"] give server "a" and version "b".
    return PingResponse { .server = TRY(read_text(*fields[0])), .version = TRY(read_text(*fields[1])) };
}

trv::Result<BusCreateResponse> parse_bus_create_response(std::string_view text)
{
    // The name passed here only feeds the error texts; the template argument picks the record.
    return parse_bus_record<BusCreateResponse>(text, "BusCreateResponse");
}

trv::Result<BusRemoveResponse> parse_bus_remove_response(std::string_view text)
{
    return parse_bus_record<BusRemoveResponse>(text, "BusRemoveResponse");
}

trv::Result<Device> parse_device(std::string_view text)
{
    json value = TRY(parse_reply_object(text));
    auto fields = TRY(record_fields<6>(value, "Device", { "busId", "devId", "vid", "pid", "type", "deviceSpecific" }));
    // No field is optional, and vid and pid must arrive as JSON strings: a bare number there fails
    // the whole reply.
    return Device {
        .busId = TRY(read_u32(*fields[0])),
        .devId = TRY(read_text(*fields[1])),
        .vid = TRY(read_text(*fields[2])),
        .pid = TRY(read_text(*fields[3])),
        .type = TRY(read_text(*fields[4])),
        .deviceSpecific = TRY(read_map(*fields[5])),
    };
}

trv::Result<DeviceRemoveResponse> parse_device_remove_response(std::string_view text)
{
    json value = TRY(parse_reply_object(text));
    auto fields = TRY(record_fields<2>(value, "DeviceRemoveResponse", { "busId", "devId" }));
    // {"busId":3,"devId":"1"} gives bus 3 and the text "1"; an unquoted device id is refused, not
    // converted.
    return DeviceRemoveResponse { .busId = TRY(read_u32(*fields[0])), .devId = TRY(read_text(*fields[1])) };
}

}  // namespace viiper
