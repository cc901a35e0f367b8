#include "dbus/sd_bus.hpp"

#include <cstring>

namespace trv {

std::string SdBusError::text(int code) const
{
    if (error.message && *error.message)
        return error.message;
    if (error.name && *error.name)
        return error.name;
    return std::strerror(code < 0 ? -code : code);
}

int reply_error(sd_bus_message* call, const char* name, const std::string& message)
{
    sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(name, message.c_str());
    sd_bus_reply_method_error(call, &error);
    return 1;
}

int reply_unknown_method(sd_bus_message* call)
{
    const char* member = sd_bus_message_get_member(call);
    return reply_error(call, SD_BUS_ERROR_UNKNOWN_METHOD, "Unknown method '" + std::string(member ? member : "") + "'");
}

int reply_unknown_property(sd_bus_message* call, std::string_view name)
{
    return reply_error(call, SD_BUS_ERROR_UNKNOWN_PROPERTY, "Unknown property '" + std::string(name) + "'");
}

bool check_signature(sd_bus_message* call, const char* signature)
{
    if (sd_bus_message_has_signature(call, signature) > 0)
        return true;
    const char* got = sd_bus_message_get_signature(call, 1);
    reply_error(call, SD_BUS_ERROR_INVALID_ARGS,
        "Invalid arguments '" + std::string(got ? got : "") + "' to call " + sd_bus_message_get_member(call)
            + "(), expecting '" + signature + "'");
    return false;
}

int append_value(sd_bus_message* message, const BusValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return sd_bus_message_append(message, "v", "s", text->c_str());
    return sd_bus_message_append(message, "v", "b", static_cast<int>(std::get<bool>(value)));
}

int append_properties(sd_bus_message* message, const BusProperties& properties)
{
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [name, value] : properties) {
        if (r < 0)
            return r;
        r = sd_bus_message_open_container(message, 'e', "sv");
        if (r >= 0)
            r = sd_bus_message_append(message, "s", name.c_str());
        if (r >= 0)
            r = append_value(message, value);
        if (r >= 0)
            r = sd_bus_message_close_container(message);
    }
    return r < 0 ? r : sd_bus_message_close_container(message);
}

}  // namespace trv
