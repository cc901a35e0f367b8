/*
 * Serves the status-notifier item on the bus from a constant TrayItem. sd-bus hands calls at the
 * item's path to on_item_call, which passes them to dispatch_bus_call with a table of methods and
 * a function that writes one property. The XML, the method table, the property names and
 * append_item_property describe one interface and have to change together. Of the methods only
 * Activate acts, through the tray menu's click code.
 */
#include "tray/item.hpp"

#include "dbus/object.hpp"

namespace trv {

namespace {

constexpr std::string_view k_interface = "org.kde.StatusNotifierItem";

constexpr std::string_view k_interface_xml =
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <!--\n"
    "   Left click on the icon: the same as the first menu entry.\n"
    "  -->\n"
    "  <method name=\"Activate\">\n"
    "   <arg name=\"_x\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"_y\" type=\"i\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <!--\n"
    "   Middle click and wheel have no meaning here, but a bar calls them and\n"
    "   must not see \"unknown method\".\n"
    "  -->\n"
    "  <method name=\"SecondaryActivate\">\n"
    "   <arg name=\"_x\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"_y\" type=\"i\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <method name=\"ContextMenu\">\n"
    "   <arg name=\"_x\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"_y\" type=\"i\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <method name=\"Scroll\">\n"
    "   <arg name=\"_delta\" type=\"i\" direction=\"in\"/>\n"
    "   <arg name=\"_orientation\" type=\"s\" direction=\"in\"/>\n"
    "  </method>\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    " </interface>\n";

// Each name here needs its branch in append_item_property, which answers -ENOENT for names it does
// not know.
constexpr std::string_view k_property_names[] = { "Category", "IconName", "IconPixmap", "IconThemePath", "Id",
    "ItemIsMenu", "Menu", "Status", "Title", "ToolTip" };

// Writes one (width, height, bytes) struct per pixmap; a 64×64 icon carries 64 × 64 × 4 = 16384
// bytes. No pixmaps give an empty array. After the first negative code the remaining steps are
// skipped and that code is returned.
int append_pixmaps(sd_bus_message* message, const std::vector<TrayPixmap>& pixmaps)
{
    int r = sd_bus_message_open_container(message, 'a', "(iiay)");
    for (const auto& pixmap : pixmaps) {
        if (r >= 0)
            r = sd_bus_message_open_container(message, 'r', "iiay");
        if (r >= 0)
            r = sd_bus_message_append(message, "ii", pixmap.width, pixmap.height);
        if (r >= 0)
            r = sd_bus_message_append_array(message, 'y', pixmap.bytes.data(), pixmap.bytes.size());
        if (r >= 0)
            r = sd_bus_message_close_container(message);
    }
    return r < 0 ? r : sd_bus_message_close_container(message);
}

// ("torvaline", the icon's pixmaps, "torvaline", the item text), made afresh for every read.
int append_tooltip(sd_bus_message* message, const TrayItem& item)
{
    // A struct is opened as type 'r' with its contents listed bare, without the parentheses that
    // the variant's signature has around them.
    int r = sd_bus_message_open_container(message, 'r', "sa(iiay)ss");
    if (r >= 0)
        r = sd_bus_message_append(message, "s", "torvaline");
    if (r >= 0)
        r = append_pixmaps(message, item.pixmaps);
    if (r >= 0)
        r = sd_bus_message_append(message, "ss", "torvaline", item.text.c_str());
    return r < 0 ? r : sd_bus_message_close_container(message);
}

// Property values travel as variants on the bus, hence the "v" before the string's own type.
int append_string(sd_bus_message* message, const char* text) { return sd_bus_message_append(message, "v", "s", text); }

// Plain values go out in a single append. The two properties that hold pixmaps need their
// containers opened by hand, because the number of pixmaps is known only at run time.
int append_item_property(sd_bus_message* message, const TrayItem& item, std::string_view name)
{
    if (name == "Category")
        return append_string(message, "ApplicationStatus");
    if (name == "Id" || name == "IconName")
        return append_string(message, "torvaline");
    if (name == "Title")
        return append_string(message, item.text.c_str());
    if (name == "Status")
        return append_string(message, "Active");
    if (name == "IconThemePath")
        return append_string(message, "");
    // sd-bus reads a "b" argument as an int, so true is passed as 1.
    if (name == "ItemIsMenu")
        return sd_bus_message_append(message, "v", "b", 1);
    if (name == "Menu")
        return sd_bus_message_append(message, "v", "o", item.menu.c_str());
    // The variant has to be opened with the exact signature of what is written into it. A name
    // that matches neither leaves before anything is appended.
    const char* contents = name == "IconPixmap" ? "a(iiay)" : name == "ToolTip" ? "(sa(iiay)ss)" : nullptr;
    if (!contents)
        return -ENOENT;
    int r = sd_bus_message_open_container(message, 'v', contents);
    if (r >= 0)
        r = name == "IconPixmap" ? append_pixmaps(message, item.pixmaps) : append_tooltip(message, item);
    return r < 0 ? r : sd_bus_message_close_container(message);
}

// The click's coordinates are not read. Without a menu model the call is only answered; with one,
// the menu action runs before the reply is sent.
int handle_Activate(sd_bus_message* call, const TrayItem& item)
{
    if (item.menu_model)
        tray_menu_event(*item.menu_model, k_tray_open_window, "clicked");
    return sd_bus_reply_method_return(call, "");
}

// Middle click, menu request and wheel: accepted so that a bar never sees an error, and ignored.
int handle_ignored(sd_bus_message* call, const TrayItem&) { return sd_bus_reply_method_return(call, ""); }

// The signatures repeat the "in" arguments of the XML: two integers for the clicks, an integer and
// a string for Scroll.
constexpr BusMethod<TrayItem> k_methods[] = {
    { "Activate", "ii", handle_Activate },
    { "SecondaryActivate", "ii", handle_ignored },
    { "ContextMenu", "ii", handle_ignored },
    { "Scroll", "is", handle_ignored },
};

constexpr BusObjectType<TrayItem> k_item_type {
    .interface = k_interface,
    .interface_xml = k_interface_xml,
    .property_names = k_property_names,
    .methods = k_methods,
    .append_property = append_item_property,
};

// The userdata is the address given to add_tray_item_object. A void pointer carries no type, so
// the cast here and the registration must name the same one.
int on_item_call(sd_bus_message* call, void* userdata, sd_bus_error*)
{
    return dispatch_bus_call(call, k_item_type, *static_cast<const TrayItem*>(userdata));
}

}  // namespace

// Only the item's address is registered, not a copy. The const_cast is there because sd-bus takes
// a plain void pointer; on_item_call makes it const again, so the item is not changed through it.
int add_tray_item_object(sd_bus* bus, SdBusSlot& slot, const TrayItem& item)
{
    return sd_bus_add_object(bus, slot.out(), k_item_path, on_item_call, const_cast<TrayItem*>(&item));
}

}  // namespace trv
