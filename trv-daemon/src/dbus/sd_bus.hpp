// RAII owners of sd-bus handles and the small helpers every bus object of the daemon shares: replying
// with a named error, checking a call's signature, and writing a property map as a{sv}. A connection
// belongs to the one thread that drives it; nothing here is shared between threads.
#pragma once

#include "trv/wake.hpp"

#include <map>
#include <string>
#include <string_view>
#include <systemd/sd-bus.h>
#include <utility>
#include <variant>

namespace trv {

template<typename Handle, Handle* (*Unref)(Handle*)>
class SdHandle {
public:
    SdHandle() = default;
    explicit SdHandle(Handle* handle) : m_handle(handle) {}
    SdHandle(SdHandle&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    SdHandle& operator=(SdHandle&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    SdHandle(const SdHandle&) = delete;
    SdHandle& operator=(const SdHandle&) = delete;
    ~SdHandle() { reset(); }

    Handle* get() const { return m_handle; }
    Handle** out()
    {
        reset();
        return &m_handle;
    }
    void reset(Handle* handle = nullptr)
    {
        if (m_handle)
            Unref(m_handle);
        m_handle = handle;
    }
    explicit operator bool() const { return m_handle != nullptr; }

private:
    Handle* m_handle = nullptr;
};

// Flushes what is queued, closes and drops the connection: the bus then releases its names.
using SdBus = SdHandle<sd_bus, sd_bus_flush_close_unref>;
using SdBusSlot = SdHandle<sd_bus_slot, sd_bus_slot_unref>;
using SdBusMessage = SdHandle<sd_bus_message, sd_bus_message_unref>;

// Frees the error's texts when it goes out of scope.
struct SdBusError {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    SdBusError() = default;
    SdBusError(const SdBusError&) = delete;
    SdBusError& operator=(const SdBusError&) = delete;
    ~SdBusError() { sd_bus_error_free(&error); }
    // The library's message, or the text of the error number when it has none.
    std::string text(int code) const;
};

// A dbus property value of the two kinds the daemon's objects use.
using BusValue = std::variant<std::string, bool>;
// Names in ascending byte order, which is the order they reach the bus.
using BusProperties = std::map<std::string, BusValue>;

// Replies to `call` with the named error; returns what an sd-bus callback returns for a handled call.
int reply_error(sd_bus_message* call, const char* name, const std::string& message);
// "Unknown method 'X'" / "Unknown property 'X'" under the standard error names.
int reply_unknown_method(sd_bus_message* call);
int reply_unknown_property(sd_bus_message* call, std::string_view name);
// True when the call's arguments have that signature; otherwise answers InvalidArgs and returns false.
bool check_signature(sd_bus_message* call, const char* signature);

// Sleeps until the connection has work (input, output it could not write yet, its own timer for a call's
// reply), `also` is readable (when given), or the stop is asked for. Without any of these it has no time
// limit. The caller runs sd_bus_process until it returns 0 before waiting.
Woken wait_for_bus(sd_bus* bus, const StopSignal& stop, int also = -1);

int append_value(sd_bus_message* message, const BusValue& value);
int append_properties(sd_bus_message* message, const BusProperties& properties);

}  // namespace trv
