/*
 * Turns calls on the VIIPER API into text requests, one fresh connection per request. A request
 * function supplies a route, perhaps a body, and the parser for its record; run_request sends the
 * pieces, collects the reply through read_reply and sorts it into a problem, a parse error or a
 * record. The closing NUL byte marks the end of the request, so it has to be the last piece.
 */
#include "viiper/requests.hpp"

#include "trv/json_writer.hpp"
#include "trv/text.hpp"

#include <array>
#include <initializer_list>

namespace viiper {

namespace {

constexpr std::string_view k_status_prefix = "{\"status\":";
// The explicit length matters: built from the literal alone, the view would stop at the first NUL
// and be empty.
constexpr std::string_view k_end { "\0", 1 };

// Writes each piece with its own write (one frame each in keyed mode), reads the reply to the end and
// hands the reply text to the record's parser. The connection is released on every path.
template<typename Record>
trv::Result<Record> run_request(const ViiperClient& client, std::initializer_list<std::string_view> pieces,
    trv::Result<Record> (*parse)(std::string_view))
{
    ViiperConnection connection = TRY(open_connection(client));
    for (auto piece : pieces)
        TRY_VOID(write_bytes(connection, piece));
    std::string text = TRY(read_reply(connection));
    // Checked before the record parser runs. The match is byte for byte, so a reply with a space
    // before the brace goes to the record parser instead.
    if (text.starts_with(k_status_prefix)) {
        auto problem = parse_problem_json(text);
        if (!problem.ok())
            return ViiperError::parse(problem.error());
        return ViiperError::problem(*problem);
    }
    auto record = parse(text);
    if (!record.ok())
        return ViiperError::parse(record.error());
    return record;
}

}  // namespace

std::string_view viiper_type_name(trv::PadKind kind)
{
    // Indexed by the numeric value of PadKind, so the order must follow the enum; at() throws for
    // a value of 4 or more.
    constexpr std::array<std::string_view, 4> k_names { "xbox360", "dualshock4", "dualsense", "ns2pro" };
    return k_names.at(static_cast<size_t>(kind));
}

trv::Result<std::string> read_reply(ViiperConnection& connection)
{
    std::string reply;
    uint8_t chunk[8192];
    for (;;) {
        size_t count = TRY(read_bytes(connection, chunk, sizeof chunk));
        if (count == 0)
            break;
        // Tested before appending, so the text cannot outgrow the cap; a reply of exactly
        // k_max_reply_size bytes still passes.
        if (reply.size() + count > k_max_reply_size)
            return ViiperError::transport("reply too large");
        reply.append(reinterpret_cast<const char*>(chunk), count);
    }
    if (!trv::is_valid_utf8(reply))
        return ViiperError::unexpected("invalid UTF-8");
    while (!reply.empty() && reply.back() == '\n')
        reply.pop_back();
    return reply;
}

trv::Result<PingResponse> ping(const ViiperClient& client)
{
    return run_request(client, { "ping", k_end }, parse_ping_response);
}

trv::Result<BusCreateResponse> create_bus(const ViiperClient& client)
{
    return run_request(client, { "bus/create", k_end }, parse_bus_create_response);
}

trv::Result<BusRemoveResponse> remove_bus(const ViiperClient& client, uint32_t bus_id)
{
    // For bus 7 this sends "bus/remove 7" and the NUL. The temporary string lives until
    // run_request returns, so the view of it stays valid.
    return run_request(client, { "bus/remove", " ", std::to_string(bus_id), k_end }, parse_bus_remove_response);
}

trv::Result<Device> add_device(const ViiperClient& client, uint32_t bus_id, std::string_view type_name)
{
    std::string route = "bus/" + std::to_string(bus_id) + "/add";
    // The type name gets no quotes here, so json_escape_str has to write them along with the
    // escapes.
    std::string body = "{\"type\":";
    trv::json_escape_str(body, type_name);
    body += '}';
    return run_request(client, { route, " ", body, k_end }, parse_device);
}

trv::Result<DeviceRemoveResponse> remove_device(const ViiperClient& client, uint32_t bus_id, std::string_view dev_id)
{
    std::string route = "bus/" + std::to_string(bus_id) + "/remove";
    return run_request(client, { route, " ", dev_id, k_end }, parse_device_remove_response);
}

}  // namespace viiper
