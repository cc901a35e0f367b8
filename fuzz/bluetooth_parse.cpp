// Feeds arbitrary bytes, as bluetoothctl or upower might print them, through every reader of their output.
#include "bluetooth/lib/bluetooth_parse.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Reads the input once as an adapter listing and once as device blocks, trapping when a listed
// address fails is_bluetooth_address. The other readers get the whole text and only have to
// return, so their results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto listing = trv::parse_adapter_listing(text);
    for (const auto& device : listing.devices) {
        if (!trv::is_bluetooth_address(device.address))
            __builtin_trap();
    }
    for (const auto& [address, block] : trv::split_device_blocks(text)) {
        auto details = trv::parse_device_details(block);
        // A missing battery passes, as does 100; 101 traps.
        if (details.battery && *details.battery > 100)
            __builtin_trap();
        (void)trv::upower_device_key(address);
    }
    (void)trv::parse_device_details(text);
    (void)trv::parse_battery_percentage(text);
    (void)trv::info_says_paired(text);
    (void)trv::parse_upower_devices(text);
    (void)trv::parse_upower_percentage(text);
    return 0;
}
