// Readers of what bluetoothctl and upower print: the adapter listing, per-device details, battery
// readings and upower's device paths. Pure functions over text; they never fail, an unreadable value
// reads as absent. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trv {

// Six pairs of hexadecimal digits separated by ":" (17 characters).
bool is_bluetooth_address(std::string_view text);
// The trimmed value is "yes" in any letter case.
bool is_yes(std::string_view value);

struct ListedDevice {
    std::string address;
    std::string name;  // may be empty
};

// The answer to "show" and "devices": the controller (the last one named), its flags and the devices
// with a valid address, duplicates kept, in the order printed.
struct AdapterListing {
    std::string controller;  // empty when no "Controller" line named one
    bool powered = false;
    bool discovering = false;
    std::vector<ListedDevice> devices;
};
AdapterListing parse_adapter_listing(std::string_view output);

// The answer to a script of "info" commands cut into one block per device address: each "Device
// <address>" line opens the block of an address not seen before; the lines after it up to the next
// opening belong to that block (each followed by "\n").
std::map<std::string, std::string> split_device_blocks(std::string_view output);

struct DeviceDetails {
    std::string name;  // the last non-empty "Name" or "Alias"; empty when none
    std::string icon;
    bool paired = false;
    bool connected = false;
    bool trusted = false;
    bool blocked = false;
    std::optional<uint8_t> battery;  // percent, at most 100
    std::optional<int32_t> rssi;     // dBm
};
DeviceDetails parse_device_details(std::string_view block);

// bluetoothctl's "Battery Percentage" value, e.g. "0x5a (90)" or "90%"; capped at 100.
std::optional<uint8_t> parse_battery_percentage(std::string_view value);
// "+"-prefixed or plain decimal digits up to 255, after trailing "%" signs are removed.
std::optional<uint8_t> parse_percent_number(std::string_view text);
// Whether any line of bluetoothctl's "info" output says "Paired: yes".
bool info_says_paired(std::string_view output);

// The key upower's object paths carry for a device: "dev_" and the address with "_" for ":".
std::string upower_device_key(std::string_view address);
// upower -e: each line naming a "dev_" key maps that key to the whole trimmed line (its object path).
std::map<std::string, std::string> parse_upower_devices(std::string_view output);
// upower -i: the first "percentage:" line's value, not capped (a device may report over 100).
std::optional<uint8_t> parse_upower_percentage(std::string_view output);

}  // namespace trv
