/*
 * Answers the org.freedesktop.Notifications interface on an sd-bus connection. on_call passes each
 * message to the dispatcher, which picks a handler from k_methods; the Notify handler unpacks the
 * arguments into a NotifyCall and hands it to notify_handler. The readers follow the sd-bus
 * convention of a negative errno for failure. They also share the message's read position, so each
 * must consume exactly one complete value, wanted or not, or the reads after it would go wrong.
 */
#include "notifications/server.hpp"

#include "dbus/object.hpp"

#include <cerrno>

namespace trv {

namespace {

constexpr std::string_view k_interface = "org.freedesktop.Notifications";
// The closing nullptr marks the end of the list for sd_bus_message_append_strv.
constexpr const char* k_capabilities[] = { "body", "body-markup", "persistence", nullptr };
constexpr const char* k_server_name = "torvaline";
constexpr const char* k_server_vendor = "brasken";
constexpr const char* k_server_version = "0.7.7";
constexpr const char* k_protocol_version = "1.2";

// Hint values --------------------------------------------------------------------------------------

int read_value(sd_bus_message* message, HintValue& out);

// The complete type at the current position, as a signature, so a value we do not read can be skipped.
std::string signature_of(char type, const char* contents)
{
    // For an array or struct, "contents" is the signature inside it, so 'a' with "{sv}" gives
    // "a{sv}". Any other type is complete as its one letter, a variant included.
    if (type == SD_BUS_TYPE_ARRAY)
        return std::string("a") + contents;
    if (type == SD_BUS_TYPE_STRUCT)
        return std::string("(") + contents + ")";
    return std::string(1, type);
}

// Wire is the type sd-bus writes and Stored the one kept. They differ for booleans: sd-bus writes
// a whole int, which would overrun a bool.
template<typename Stored, typename Wire>
int read_basic(sd_bus_message* message, char type, HintValue& out)
{
    Wire value {};
    // A result of 0 means there was nothing left to read; the hint value is then left as it was.
    int r = sd_bus_message_read_basic(message, type, &value);
    if (r > 0)
        out.value = static_cast<Stored>(value);
    return r;
}

// An array of variants counts as bytes when every element holds a byte.
int read_variant_bytes(sd_bus_message* message, HintValue& out)
{
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "v");
    std::string bytes;
    bool all_bytes = true;
    // at_end gives 0 while elements remain and a positive number at the end, which stops the loop
    // without counting as an error.
    while (r >= 0 && (r = sd_bus_message_at_end(message, false)) == 0) {
        char type = 0;
        const char* contents = nullptr;
        r = sd_bus_message_peek_type(message, &type, &contents);
        if (r >= 0)
            r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents);
        if (r >= 0 && std::string_view(contents) == "y") {
            uint8_t byte = 0;
            r = sd_bus_message_read_basic(message, 'y', &byte);
            bytes += static_cast<char>(byte);
        } else if (r >= 0) {
            // The other elements are still walked through, because the array can be left only once
            // it is read to its end.
            all_bytes = false;
            r = sd_bus_message_skip(message, contents);
        }
        if (r >= 0)
            r = sd_bus_message_exit_container(message);
    }
    if (r >= 0)
        r = sd_bus_message_exit_container(message);
    // An empty array counts as empty bytes. After one element of another type the value stays as
    // the caller passed it.
    if (all_bytes)
        out.value = HintValue::Bytes { std::move(bytes) };
    return r;
}

// Reads the members in order, each through read_value, so structs may nest. The signature
// "iiibiiay" gives seven fields, the last one Bytes.
int read_fields(sd_bus_message* message, const char* contents, HintValue& out)
{
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_STRUCT, contents);
    HintValue::Fields fields;
    while (r >= 0 && (r = sd_bus_message_at_end(message, false)) == 0) {
        // The slot is added first and filled in place; nested structs fill their own list, so this
        // reference stays good during the call.
        fields.values.emplace_back();
        r = read_value(message, fields.values.back());
    }
    if (r >= 0)
        r = sd_bus_message_exit_container(message);
    out.value = std::move(fields);
    return r;
}

// Reads the one value at the current position into the matching kind of HintValue and moves past
// it. It calls itself through read_fields for structs.
int read_value(sd_bus_message* message, HintValue& out)
{
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    // A peek result of 0 means no value is there. It is turned into an error because the callers
    // would take 0 for success.
    if (r <= 0)
        return r < 0 ? r : -EBADMSG;
    std::string_view inner = contents ? contents : "";
    switch (type) {
    case 'y': return read_basic<uint8_t, uint8_t>(message, type, out);
    case 'b': return read_basic<bool, int>(message, type, out);
    case 'i': return read_basic<int32_t, int32_t>(message, type, out);
    case 'u': return read_basic<uint32_t, uint32_t>(message, type, out);
    case 's': {
        const char* text = nullptr;
        r = sd_bus_message_read_basic(message, 's', &text);
        // The text belongs to the message, so it is copied to outlive it.
        out.value = std::string(text ? text : "");
        return r;
    }
    case 'r': return read_fields(message, contents, out);
    case 'a':
        // A byte array is fetched as one block, which spares a read call for each byte of a large
        // picture.
        if (inner == "y") {
            const void* data = nullptr;
            size_t size = 0;
            r = sd_bus_message_read_array(message, 'y', &data, &size);
            out.value = HintValue::Bytes { std::string(static_cast<const char*>(data), size) };
            return r;
        }
        if (inner == "v")
            return read_variant_bytes(message, out);
        break;
    default: break;
    }
    // Types without a case, such as doubles or dictionaries, are marked Other and skipped whole,
    // so an unknown hint does not make the Notify call fail.
    out.value = HintValue::Other {};
    return sd_bus_message_skip(message, signature_of(type, contents).c_str());
}

// Methods ------------------------------------------------------------------------------------------

int read_strings(sd_bus_message* message, std::vector<std::string>& out)
{
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "s");
    const char* text = nullptr;
    // The read gives 0 at the end of the array, which ends the loop; an empty array leaves the
    // list empty.
    while (r >= 0 && (r = sd_bus_message_read_basic(message, 's', &text)) > 0)
        out.emplace_back(text);
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

int handle_Notify(sd_bus_message* message, const NotificationServer& server)
{
    NotifyCall call;
    const char *app_name = nullptr, *app_icon = nullptr, *summary = nullptr, *body = nullptr;
    // These five arguments, then the actions, the hints and the timeout must be read in just this
    // order, that of the signature "susssasa{sv}i". The strings point into the message and are
    // copied into the call below.
    int r = sd_bus_message_read(message, "susss", &app_name, &call.replaces_id, &app_icon, &summary, &body);
    if (r < 0)
        return r;
    call.app_name = app_name;
    call.app_icon = app_icon;
    call.summary = summary;
    call.body = body;
    if ((r = read_strings(message, call.actions)) < 0 || (r = read_hints(message, call.hints)) < 0
        || (r = sd_bus_message_read_basic(message, 'i', &call.expire_timeout)) < 0)
        return r;
    // A message without a sender leaves call.sender unset, and remember_call then stores none.
    if (const char* sender = sd_bus_message_get_sender(message))
        call.sender = sender;
    uint32_t id = notify_handler(*server.store, call, server.env);
    return sd_bus_reply_method_return(message, "u", id);
}

int handle_CloseNotification(sd_bus_message* message, const NotificationServer& server)
{
    uint32_t id = 0;
    int r = sd_bus_message_read_basic(message, 'u', &id);
    if (r < 0)
        return r;
    // The removal returns nothing, so the caller gets the same empty reply whether or not the id
    // was stored.
    notification_remove(*server.store, id);
    return sd_bus_reply_method_return(message, "");
}

int handle_GetCapabilities(sd_bus_message* message, const NotificationServer&)
{
    // This reply is built by hand so that the whole string list can be appended at once. Sending
    // with a null bus uses the connection the message belongs to.
    SdBusMessage reply;
    int r = sd_bus_message_new_method_return(message, reply.out());
    if (r >= 0)
        r = sd_bus_message_append_strv(reply.get(), const_cast<char**>(k_capabilities));
    return r < 0 ? r : sd_bus_send(nullptr, reply.get(), nullptr);
}

int handle_GetServerInformation(sd_bus_message* message, const NotificationServer&)
{
    return sd_bus_reply_method_return(message, "ssss", k_server_name, k_server_vendor, k_server_version, k_protocol_version);
}

// The interface has no properties, so any name asked for is unknown; property_names below is empty
// to match.
int append_no_property(sd_bus_message*, const NotificationServer&, std::string_view) { return -ENOENT; }

// Dispatch -----------------------------------------------------------------------------------------

constexpr BusMethod<NotificationServer> k_methods[] = {
    { "Notify", "susssasa{sv}i", handle_Notify },
    { "CloseNotification", "u", handle_CloseNotification },
    { "GetCapabilities", "", handle_GetCapabilities },
    { "GetServerInformation", "", handle_GetServerInformation },
};

// The argument types here repeat the signatures in k_methods and have to be changed together with
// them: the "in" arguments of Notify, joined, give "susssasa{sv}i".
constexpr std::string_view k_interface_xml =
    " <interface name=\"org.freedesktop.Notifications\">\n"
    "  <method name=\"GetCapabilities\">\n"
    "   <arg type=\"as\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"GetServerInformation\">\n"
    "   <arg type=\"s\" direction=\"out\"/>\n"
    "   <arg type=\"s\" direction=\"out\"/>\n"
    "   <arg type=\"s\" direction=\"out\"/>\n"
    "   <arg type=\"s\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"Notify\">\n"
    "   <arg name=\"app_name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"replaces_id\" type=\"u\" direction=\"in\"/>\n"
    "   <arg name=\"app_icon\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"summary\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"body\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"actions\" type=\"as\" direction=\"in\"/>\n"
    "   <arg name=\"hints\" type=\"a{sv}\" direction=\"in\"/>\n"
    "   <arg name=\"_expire_timeout\" type=\"i\" direction=\"in\"/>\n"
    "   <arg type=\"u\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"CloseNotification\">\n"
    "   <arg name=\"id\" type=\"u\" direction=\"in\"/>\n"
    "  </method>\n"
    " </interface>\n";

constexpr BusObjectType<NotificationServer> k_server_type {
    .interface = k_interface,
    .interface_xml = k_interface_xml,
    .property_names = {},
    .methods = k_methods,
    .append_property = append_no_property,
};

int on_call(sd_bus_message* message, void* userdata, sd_bus_error*)
{
    // userdata is the server pointer that add_notifications_object registered; the const cast away
    // there is put back here.
    return dispatch_bus_call(message, k_server_type, *static_cast<const NotificationServer*>(userdata));
}

}  // namespace

int read_hints(sd_bus_message* message, std::vector<std::pair<std::string, HintValue>>& hints)
{
    int r = sd_bus_message_enter_container(message, SD_BUS_TYPE_ARRAY, "{sv}");
    // Entering an entry gives 0 when the array has no more of them. A failure inside an entry also
    // ends the loop, and the whole read then fails.
    while (r >= 0 && (r = sd_bus_message_enter_container(message, SD_BUS_TYPE_DICT_ENTRY, "sv")) > 0) {
        const char* key = nullptr;
        char type = 0;
        const char* contents = nullptr;
        HintValue value;
        r = sd_bus_message_read_basic(message, 's', &key);
        // The peek tells which type the variant holds, since entering it requires that signature.
        if (r >= 0)
            r = sd_bus_message_peek_type(message, &type, &contents);
        if (r >= 0)
            r = sd_bus_message_enter_container(message, SD_BUS_TYPE_VARIANT, contents);
        if (r >= 0)
            r = read_value(message, value);
        // Containers are left in the reverse order of entry: first the variant, then the
        // dictionary entry.
        if (r >= 0)
            r = sd_bus_message_exit_container(message);
        if (r >= 0)
            r = sd_bus_message_exit_container(message);
        // A hint is added only after its entry was read to the end. Equal keys are both kept, in
        // message order.
        if (r >= 0)
            hints.emplace_back(key, std::move(value));
    }
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

int add_notifications_object(sd_bus* bus, SdBusSlot& slot, const NotificationServer& server)
{
    // sd-bus keeps only the raw pointer, so the server must outlive the registration held by the
    // slot.
    return sd_bus_add_object(bus, slot.out(), k_notifications_path, on_call, const_cast<NotificationServer*>(&server));
}

}  // namespace trv
