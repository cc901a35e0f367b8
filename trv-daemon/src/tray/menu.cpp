/*
 * Answers com.canonical.dbusmenu calls for the tray menu. Handlers read their arguments in
 * signature order, take properties from tray_menu_items or hand clicks to tray_menu_event, and
 * then reply. A negative sd-bus code skips a handler's later steps and is returned. The menu is
 * one level deep, and its data is only read here. The XML, the method table, the property names
 * and append_menu_property describe one interface and have to change together.
 */
#include "tray/menu.hpp"

#include "dbus/object.hpp"

#include <vector>

namespace trv {

namespace {

constexpr std::string_view k_interface = "com.canonical.dbusmenu";

// The "out" signatures must match what the handlers append to their replies, since callers decode
// replies by this description.
constexpr std::string_view k_interface_xml =
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <!--\n"
    "   The reply starts at the requested parent and holds the entries directly: a reply whose node\n"
    "   holds the root again makes bars draw an empty menu.\n"
    "  -->\n"
    "  <method name=\"GetLayout\">\n"
    "   <arg name=\"parent_id\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"recursion_depth\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"property_names\" type=\"as\" direction=\"in\"/>\n"
    "   <arg type=\"u\" direction=\"out\"/>\n"
    "   <arg type=\"(ia{sv}av)\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"GetGroupProperties\">\n"
    "   <arg name=\"ids\" type=\"ai\" direction=\"in\"/>\n"
    "   <arg name=\"property_names\" type=\"as\" direction=\"in\"/>\n"
    "   <arg type=\"a(ia{sv})\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"GetProperty\">\n"
    "   <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg type=\"v\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"Event\">\n"
    "   <arg name=\"id\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"event_id\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"_data\" type=\"v\" direction=\"in\"/>\n"
    "   <arg name=\"_timestamp\" type=\"u\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <!--\n"
    "   Bars built on libdbusmenu (waybar and the others) never call Event: a click from them arrives\n"
    "   only as one EventGroup row (id, \"clicked\", variant, timestamp). Without this method the menu\n"
    "   opens and none of its entries does anything.\n"
    "  -->\n"
    "  <method name=\"EventGroup\">\n"
    "   <arg name=\"events\" type=\"a(isvu)\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <method name=\"AboutToShow\">\n"
    "   <arg name=\"_id\" type=\"i\" direction=\"in\"/>\n"
    "   <arg type=\"b\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    " </interface>\n";

constexpr std::string_view k_property_names[] = { "Status", "TextDirection", "Version" };

// Reads an "as" argument into `out`. A read returns a positive number for each string, 0 at the
// end of the array and a negative code on failure, so the loop ends with 0 on success and the
// container is then exited. The text pointer refers to memory of the message, which is why each
// string is copied.
int read_strings(sd_bus_message* message, std::vector<std::string>& out)
{
    int r = sd_bus_message_enter_container(message, 'a', "s");
    const char* text = nullptr;
    while (r >= 0 && (r = sd_bus_message_read(message, "s", &text)) > 0)
        out.emplace_back(text);
    return r < 0 ? r : sd_bus_message_exit_container(message);
}

// One layout node (id, properties, children); the root's children are the four entries, each a variant.
int append_node(sd_bus_message* reply, const TrayMenu& menu, int32_t id, bool with_children,
    const std::vector<std::string>& names)
{
    int r = sd_bus_message_open_container(reply, 'r', "ia{sv}av");
    if (r >= 0)
        r = sd_bus_message_append(reply, "i", id);
    if (r >= 0)
        r = append_properties(reply, tray_menu_items(menu, id, names));
    // Opened and closed for entries too: the node's signature demands the array, so a node without
    // children carries an empty one.
    if (r >= 0)
        r = sd_bus_message_open_container(reply, 'a', "v");
    if (with_children) {
        for (int32_t child : { k_tray_open_window, k_tray_web_interface, k_tray_separator, k_tray_quit }) {
            // The array's elements are variants, so each child struct is wrapped in one. The
            // recursive call passes false for its own children, which ends the recursion after one
            // level.
            if (r >= 0)
                r = sd_bus_message_open_container(reply, 'v', "(ia{sv}av)");
            if (r >= 0)
                r = append_node(reply, menu, child, false, names);
            if (r >= 0)
                r = sd_bus_message_close_container(reply);
        }
    }
    // Closes the children array; the return below closes the node's struct. Containers must be
    // closed in the reverse order of opening.
    if (r >= 0)
        r = sd_bus_message_close_container(reply);
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

int handle_GetLayout(sd_bus_message* call, const TrayMenu& menu)
{
    int32_t parent = 0;
    int32_t depth = 0;
    std::vector<std::string> names;
    int r = sd_bus_message_read(call, "ii", &parent, &depth);
    if (r >= 0)
        r = read_strings(call, names);
    if (r < 0)
        return r;
    // A parent of -1 is taken as the root, and the reply then carries id 0.
    if (parent == -1)
        parent = k_tray_root;
    SdBusMessage reply;
    r = sd_bus_message_new_method_return(call, reply.out());
    if (r >= 0)
        r = sd_bus_message_append(reply.get(), "u", menu.revision);
    // Children are added only for the root and a depth other than 0: depths 1 and -1 both give the
    // four entries, depth 0 gives the root alone. Any other parent is answered with its own node
    // and no children.
    if (r >= 0)
        r = append_node(reply.get(), menu, parent, parent == k_tray_root && depth != 0, names);
    // With a null bus sd-bus uses the one the message belongs to; the null cookie says that no
    // answer to the reply is awaited.
    return r < 0 ? r : sd_bus_send(nullptr, reply.get(), nullptr);
}

int handle_GetGroupProperties(sd_bus_message* call, const TrayMenu& menu)
{
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    int r = sd_bus_message_enter_container(call, 'a', "i");
    int32_t id = 0;
    // The same loop as in read_strings: 0 marks the end of the array. Both arrays are read
    // completely before the reply is begun.
    while (r >= 0 && (r = sd_bus_message_read(call, "i", &id)) > 0)
        ids.push_back(id);
    if (r >= 0)
        r = sd_bus_message_exit_container(call);
    if (r >= 0)
        r = read_strings(call, names);
    if (r < 0)
        return r;
    SdBusMessage reply;
    r = sd_bus_message_new_method_return(call, reply.out());
    if (r >= 0)
        r = sd_bus_message_open_container(reply.get(), 'a', "(ia{sv})");
    // Rows keep the order of the request, and an id asked for twice is answered twice.
    // tray_menu_items runs once per row and, except for the root, copies the configuration each
    // time.
    for (int32_t each : ids) {
        if (r >= 0)
            r = sd_bus_message_open_container(reply.get(), 'r', "ia{sv}");
        if (r >= 0)
            r = sd_bus_message_append(reply.get(), "i", each);
        if (r >= 0)
            r = append_properties(reply.get(), tray_menu_items(menu, each, names));
        if (r >= 0)
            r = sd_bus_message_close_container(reply.get());
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply.get());
    return r < 0 ? r : sd_bus_send(nullptr, reply.get(), nullptr);
}

int handle_GetProperty(sd_bus_message* call, const TrayMenu& menu)
{
    int32_t id = 0;
    const char* name = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &name);
    if (r < 0)
        return r;
    // The empty list asks for all of the item's properties, so a missing name can be reported as
    // an error instead of being filtered out. "label" on item 0, for example, fails because the
    // root has only "children-display".
    auto properties = tray_menu_items(menu, id, {});
    auto found = properties.find(name);
    if (found == properties.end())
        return reply_error(call, SD_BUS_ERROR_FAILED, "no property " + std::string(name) + " on item " + std::to_string(id));
    SdBusMessage reply;
    r = sd_bus_message_new_method_return(call, reply.out());
    if (r >= 0)
        r = append_value(reply.get(), found->second);
    return r < 0 ? r : sd_bus_send(nullptr, reply.get(), nullptr);
}

int handle_Event(sd_bus_message* call, const TrayMenu& menu)
{
    int32_t id = 0;
    const char* event_id = nullptr;
    // Only the first two arguments are read; the variant and the timestamp behind them are not
    // used.
    int r = sd_bus_message_read(call, "is", &id, &event_id);
    if (r < 0)
        return r;
    tray_menu_event(menu, id, event_id);
    return sd_bus_reply_method_return(call, "");
}

int handle_EventGroup(sd_bus_message* call, const TrayMenu& menu)
{
    struct Row {
        int32_t id;
        std::string event_id;
    };
    // Rows are collected first and acted on after the whole array has been read, so a message that
    // fails to parse halfway triggers none of its clicks.
    std::vector<Row> rows;
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    // Entering a struct returns 0 when the array has no more rows. The array itself is not exited,
    // because nothing is read after it.
    while (r >= 0 && (r = sd_bus_message_enter_container(call, 'r', "isvu")) > 0) {
        int32_t id = 0;
        const char* event_id = nullptr;
        r = sd_bus_message_read(call, "is", &id, &event_id);
        if (r >= 0)
            rows.push_back({ id, event_id });
        // A container can be exited only once its contents are used up, so the variant and the
        // timestamp have to be skipped.
        if (r >= 0)
            r = sd_bus_message_skip(call, "vu");
        if (r >= 0)
            r = sd_bus_message_exit_container(call);
    }
    if (r < 0)
        return r;
    // Rows run in the order sent; tray_menu_event ignores ids and events it does not act on, and
    // the reply is the same either way.
    for (const auto& row : rows)
        tray_menu_event(menu, row.id, row.event_id);
    return sd_bus_reply_method_return(call, "");
}

// True asks the bar to fetch the layout again before showing the menu. Labels are built at each
// read, so a changed language appears then.
int handle_AboutToShow(sd_bus_message* call, const TrayMenu&) { return sd_bus_reply_method_return(call, "b", 1); }

int append_menu_property(sd_bus_message* message, const TrayMenu&, std::string_view name)
{
    if (name == "Status")
        return sd_bus_message_append(message, "v", "s", "normal");
    if (name == "TextDirection")
        return sd_bus_message_append(message, "v", "s", "ltr");
    // The append call is variadic and reads its arguments by the signature, so the number is given
    // the exact type that "u" stands for.
    if (name == "Version")
        return sd_bus_message_append(message, "v", "u", uint32_t { 3 });
    return -ENOENT;
}

// Each signature is the method's full input, even where the handler reads only a part, as
// handle_Event does.
constexpr BusMethod<TrayMenu> k_methods[] = {
    { "GetLayout", "iias", handle_GetLayout },
    { "GetGroupProperties", "aias", handle_GetGroupProperties },
    { "GetProperty", "is", handle_GetProperty },
    { "Event", "isvu", handle_Event },
    { "EventGroup", "a(isvu)", handle_EventGroup },
    { "AboutToShow", "i", handle_AboutToShow },
};

constexpr BusObjectType<TrayMenu> k_menu_type {
    .interface = k_interface,
    .interface_xml = k_interface_xml,
    .property_names = k_property_names,
    .methods = k_methods,
    .append_property = append_menu_property,
};

// Casts back to the type that add_tray_menu_object registered; the two must stay in step.
int on_menu_call(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    return dispatch_bus_call(call, k_menu_type, *static_cast<const TrayMenu*>(userdata));
}

}  // namespace

// Registers the menu's address, not a copy, so the menu must live at least as long as the slot.
// The const_cast only satisfies sd-bus's void pointer, and on_menu_call restores the const.
int add_tray_menu_object(sd_bus* bus, SdBusSlot& slot, const TrayMenu& menu)
{
    return sd_bus_add_object(bus, slot.out(), k_menu_path, on_menu_call, const_cast<TrayMenu*>(&menu));
}

}  // namespace trv
