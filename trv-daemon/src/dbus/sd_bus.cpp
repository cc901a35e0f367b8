/*
 * Turns sd-bus failures into text, waits on a connection and writes replies and property maps. The
 * error helpers all go through one reply function that returns 1, so a callback can return their
 * result directly and sd-bus counts the call as handled. The writers instead pass back sd-bus's
 * negative codes, and a caller must not send a message whose writing failed.
 */
#include "dbus/sd_bus.hpp"

#include <cstring>
#include <ctime>

namespace trv {

std::string SdBusError::text(int code) const
{
    if (error.message && *error.message)
        return error.message;
    if (error.name && *error.name)
        return error.name;
    // Takes the code with either sign: sd-bus returns negative errno values, so -2 and 2 give the
    // same text.
    return std::strerror(code < 0 ? -code : code);
}

namespace {

// How long until sd-bus's own timer is due, on the monotonic clock it uses; none while it has none.
std::optional<std::chrono::milliseconds> bus_timer(sd_bus* bus)
{
    uint64_t until_us = 0;
    // UINT64_MAX is sd-bus's way of saying that no timer is set, not a real deadline.
    if (sd_bus_get_timeout(bus, &until_us) < 0 || until_us == UINT64_MAX)
        return std::nullopt;
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t now_us = uint64_t(now.tv_sec) * 1'000'000 + uint64_t(now.tv_nsec) / 1000;
    // Rounds up, since a wait cut short would wake before the timer is due and spin: 1500 us left
    // gives (1500 + 999) / 1000 = 2 ms. A deadline already past gives 0, as the unsigned
    // subtraction would wrap.
    return std::chrono::milliseconds(until_us <= now_us ? 0 : (until_us - now_us + 999) / 1000);
}

}  // namespace

Woken wait_for_bus(sd_bus* bus, const StopSignal& stop, int also)
{
    pollfd watched[2] = { { sd_bus_get_fd(bus), static_cast<short>(sd_bus_get_events(bus)), 0 }, { also, POLLIN, 0 } };
    return wait_or_stop(stop, std::span<pollfd>(watched, also >= 0 ? 2 : 1), bus_timer(bus));
}

int reply_error(sd_bus_message* call, const char* name, const std::string& message)
{
    // The error only borrows both texts, so they must outlive the reply call below and there is
    // nothing to free.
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
    // Variadic arguments for the type "b" are read as int, hence the cast from bool.
    return sd_bus_message_append(message, "v", "b", static_cast<int>(std::get<bool>(value)));
}

int append_properties(sd_bus_message* message, const BusProperties& properties)
{
    int r = sd_bus_message_open_container(message, 'a', "{sv}");
    for (const auto& [name, value] : properties) {
        // Catches a failure to open the array as well as one from the previous entry; the last
        // entry's result is checked after the loop.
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
