/*
 * Writes a bluetooth device and the whole adapter status as JSON objects with a fixed set of keys.
 */
#include "bluetooth/bluetooth.hpp"

#include "trv/json_list.hpp"

namespace trv {

void write_json(JsonWriter& w, const BluetoothDevice& d)
{
    w.begin_object();
    w.field("address", d.address);
    w.field("name", d.name);
    w.field("icon", d.icon);
    w.field("paired", d.paired);
    w.field("connected", d.connected);
    w.field("trusted", d.trusted);
    w.field("blocked", d.blocked);
    w.field("available", d.available);
    // An unknown battery or signal reading is written as null, so the key stays present and
    // absence differs from a real 0.
    w.key("battery");
    if (d.battery)
        w.value(*d.battery);
    else
        w.null();
    w.key("rssi");
    if (d.rssi)
        w.value(*d.rssi);
    else
        w.null();
    w.end_object();
}

void write_json(JsonWriter& w, const BluetoothStatus& s)
{
    w.begin_object();
    w.field("available", s.available);
    w.field("powered", s.powered);
    w.field("discovering", s.discovering);
    w.field("adapter", s.adapter);
    w.key("devices");
    write_json_list(w, s.devices);
    w.field("error", s.error);
    // The cached status leaves these action fields at their defaults, so a caller must fill them
    // in before writing.
    w.field("action_seq", s.action_seq);
    w.field("action_running", s.action_running);
    w.field("action_ok", s.action_ok);
    w.field("action_message", s.action_message);
    w.end_object();
}

}  // namespace trv
