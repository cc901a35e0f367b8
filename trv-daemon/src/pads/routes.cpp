/*
 * Serves the pad API: listing, creating and removing pads, and reading one pad's rumble and input
 * time. The route table sends each request to a handler, which works on the shared ViiperManager
 * through the pad functions and turns a failed result into an error reply. Creation first passes
 * the body through a strict reader, so a pad is made only from a complete, well-typed request.
 */
#include "pads/pads.hpp"
#include "pads/viiper.hpp"
#include "server/reply.hpp"
#include "server/route.hpp"
#include "state.hpp"
#include "trv/json_fields.hpp"
#include "trv/text.hpp"

#include <nlohmann/json.hpp>

namespace trv {

namespace {

struct PadCreate {
    std::string name;
    PadKind kind = PadKind::Xbox360;
};

Result<PadCreate> read_pad_create(const nlohmann::json& body)
{
    // Both fields must be present, so the default kind in PadCreate never stands in for a missing
    // one. "kind" has its own reader because its conversion can fail, and TRY passes that error
    // out.
    static const JsonField<PadCreate> k_fields[] = {
        json_field("name", &PadCreate::name, FieldPresence::Required),
        { "kind", [](const nlohmann::json& value, PadCreate& out) -> Result<void> {
             out.kind = TRY(read_pad_kind_value(value));
             return {};
         }, FieldPresence::Required },
    };
    // Tested before the members are read, so an array or a bare string is answered with a type
    // error naming what was expected.
    if (!body.is_object())
        return make_error(json_invalid_type(body, "struct PadCreate"));
    PadCreate create;
    TRY_VOID(read_json_members<PadCreate>(body, k_fields, create));
    return create;
}

HttpReply pads_route(const RouteArgs& args) { return respond_list(list_pads(*args.state.viiper)); }

HttpReply pad_create_route(const RouteArgs& args)
{
    // A body that repeats a key is refused, so there is no question of which value counts.
    auto body = read_body(args.request, DuplicateKeys::Refuse);
    if (!body.ok())
        return respond_error(400, body.error());
    auto create = read_pad_create(*body);
    if (!create.ok())
        return respond_error(400, "JSON: " + create.error());
    auto config = config_snapshot(*args.state.config);
    ViiperManager& manager = *args.state.viiper;
    // Trimming only tests for blankness: " den " keeps its spaces, while "  " with two pads listed
    // gets number 3. An empty name is therefore accepted although the field itself is required.
    std::string name = trim(create->name).empty() ? "Torvaline " + std::to_string(list_pads(manager).size() + 1) : create->name;
    auto created = create_pad(manager, config, name, create->kind);
    // The body has already been accepted by now, so a failure is reported as the server's, not the
    // client's.
    if (!created.ok())
        return respond_error(500, created.error());
    JsonWriter writer;
    writer.begin_object();
    writer.key("pad");
    write_json(writer, created->info);
    // Written beside the pad object because PadInfo, which the other pad replies draw on, has no
    // field for the secret.
    writer.field("udp_secret", created->udp_secret);
    writer.end_object();
    return respond_json(writer.take());
}

HttpReply pad_remove_route(const RouteArgs& args)
{
    auto removed = remove_pad(*args.state.viiper, args.id);
    // Any removal failure is answered with 404, with the error text carrying the reason.
    if (!removed.ok())
        return respond_error(404, removed.error());
    return respond_json_value(200, nlohmann::json { { "ok", true } });
}

HttpReply pad_feedback_route(const RouteArgs& args)
{
    auto pad = find_pad(*args.state.viiper, args.id);
    if (!pad)
        return respond_error(404, "пад не найден");
    // Rumble, input time and connection come from one snapshot, so the reply is built from a
    // single copy of the pad's state.
    auto info = pad_state_snapshot(*pad);
    return respond_record(PadFeedback { .rumble = info.rumble, .last_input_ms = info.last_input_ms, .connected = info.connected });
}

// Each entry asks for token access; the {id} part of a path reaches its handler as args.id.
constexpr Route k_routes[] = {
    { Method::Get, "/api/v1/pads", Access::Token, pads_route },
    { Method::Post, "/api/v1/pads", Access::Token, pad_create_route },
    { Method::Get, "/api/v1/pads/{id}/feedback", Access::Token, pad_feedback_route },
    { Method::Delete, "/api/v1/pads/{id}", Access::Token, pad_remove_route },
};

}  // namespace

RouteTable pads_routes() { return k_routes; }

}  // namespace trv
