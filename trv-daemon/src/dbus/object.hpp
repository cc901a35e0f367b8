// Serving one bus object through one raw sd-bus callback: the method table of the object's file is
// matched by interface and member, the signature is checked before a handler runs, and the standard
// Introspectable and Properties interfaces are answered from the object's own introspection text and
// property writer. This gives exact error names and texts and introspection in our own order.
#pragma once

#include "dbus/sd_bus.hpp"

#include <cerrno>
#include <span>
#include <string_view>

namespace trv {

inline constexpr std::string_view k_introspectable = "org.freedesktop.DBus.Introspectable";
inline constexpr std::string_view k_properties = "org.freedesktop.DBus.Properties";

// The standard interfaces every object of ours lists in its introspection after its own.
inline constexpr std::string_view k_standard_interfaces_xml =
    " <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "  <method name=\"Introspect\">\n"
    "   <arg type=\"s\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "  <method name=\"Get\">\n"
    "   <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg type=\"v\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"GetAll\">\n"
    "   <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg type=\"a{sv}\" direction=\"out\"/>\n"
    "  </method>\n"
    "  <method name=\"Set\">\n"
    "   <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "   <arg name=\"value\" type=\"v\" direction=\"in\"/>\n"
    "  </method>\n"
    " </interface>\n"
    " <interface name=\"org.freedesktop.DBus.Peer\">\n"
    "  <method name=\"Ping\"/>\n"
    "  <method name=\"GetMachineId\">\n"
    "   <arg type=\"s\" direction=\"out\"/>\n"
    "  </method>\n"
    " </interface>\n";

template<typename Object>
struct BusMethod {
    std::string_view member;
    const char* signature;  // of the arguments; checked before the handler runs
    int (*handler)(sd_bus_message* call, const Object& object);
};

// What an object type provides: its interface name, its introspection of that interface, its property
// names, and `append_property(message, object, name)` writing one value as a variant (-ENOENT when the
// object has no such property).
template<typename Object>
struct BusObjectType {
    std::string_view interface;
    std::string_view interface_xml;
    std::span<const std::string_view> property_names;
    std::span<const BusMethod<Object>> methods;
    int (*append_property)(sd_bus_message* message, const Object& object, std::string_view name);
};

namespace detail {

template<typename Object>
int reply_introspection(sd_bus_message* call, const BusObjectType<Object>& type)
{
    std::string xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
                      "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
    xml += type.interface_xml;
    xml += k_standard_interfaces_xml;
    xml += "</node>\n";
    return sd_bus_reply_method_return(call, "s", xml.c_str());
}

template<typename Object>
int reply_property(sd_bus_message* call, const BusObjectType<Object>& type, const Object& object)
{
    const char* interface = nullptr;
    const char* name = nullptr;
    if (sd_bus_message_read(call, "ss", &interface, &name) < 0)
        return reply_unknown_property(call, "");
    if (*interface && type.interface != interface)
        return reply_unknown_property(call, name);
    SdBusMessage reply;
    int r = sd_bus_message_new_method_return(call, reply.out());
    if (r < 0)
        return r;
    if (type.append_property(reply.get(), object, name) == -ENOENT)
        return reply_unknown_property(call, name);
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

template<typename Object>
int reply_all_properties(sd_bus_message* call, const BusObjectType<Object>& type, const Object& object)
{
    const char* interface = nullptr;
    if (sd_bus_message_read(call, "s", &interface) < 0)
        return reply_unknown_property(call, "");
    SdBusMessage reply;
    int r = sd_bus_message_new_method_return(call, reply.out());
    if (r >= 0)
        r = sd_bus_message_open_container(reply.get(), 'a', "{sv}");
    if (!*interface || type.interface == interface) {
        for (auto name : type.property_names) {
            if (r >= 0)
                r = sd_bus_message_open_container(reply.get(), 'e', "sv");
            if (r >= 0)
                r = sd_bus_message_append(reply.get(), "s", std::string(name).c_str());
            if (r >= 0)
                r = type.append_property(reply.get(), object, name);
            if (r >= 0)
                r = sd_bus_message_close_container(reply.get());
        }
    }
    if (r >= 0)
        r = sd_bus_message_close_container(reply.get());
    return r < 0 ? r : sd_bus_send(nullptr, reply.get(), nullptr);
}

}  // namespace detail

// The raw callback's body: answers the call and returns 1, or returns 0 for what is not a method call.
template<typename Object>
int dispatch_bus_call(sd_bus_message* call, const BusObjectType<Object>& type, const Object& object)
{
    if (sd_bus_message_is_method_call(call, nullptr, nullptr) <= 0)
        return 0;
    const char* interface_text = sd_bus_message_get_interface(call);
    std::string_view interface = interface_text ? interface_text : "";
    std::string_view member = sd_bus_message_get_member(call);

    if (interface == k_introspectable && member == "Introspect")
        return check_signature(call, "") ? detail::reply_introspection(call, type) : 1;
    if (interface == k_properties) {
        if (member == "Get")
            return check_signature(call, "ss") ? detail::reply_property(call, type, object) : 1;
        if (member == "GetAll")
            return check_signature(call, "s") ? detail::reply_all_properties(call, type, object) : 1;
        if (member == "Set") {
            const char* ignored = nullptr;
            const char* name = nullptr;
            if (!check_signature(call, "ssv"))
                return 1;
            sd_bus_message_read(call, "ss", &ignored, &name);
            return reply_unknown_property(call, name ? name : "");
        }
        return reply_unknown_method(call);
    }
    if (interface.empty() || interface == type.interface) {
        for (const auto& method : type.methods) {
            if (method.member != member)
                continue;
            if (!check_signature(call, method.signature))
                return 1;
            int r = method.handler(call, object);
            return r < 0 ? r : 1;
        }
    }
    return reply_unknown_method(call);
}

}  // namespace trv
