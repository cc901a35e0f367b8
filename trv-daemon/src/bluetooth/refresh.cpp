/*
 * Builds one status record in up to three stages, each feeding the next. A first bluetoothctl run
 * lists the adapter and its devices, a second asks for the details of every listed device, and
 * upower is asked only about connected devices whose battery is still unknown. The devices are
 * then sorted for display. The only state kept between refreshes is the upower path cache, which
 * spares a listing before each battery query.
 */
#include "bluetooth/refresh.hpp"

#include "bluetooth/lib/bluetooth_parse.hpp"
#include "bluetooth/runner.hpp"
#include "trv/process.hpp"
#include "trv/text.hpp"

#include <algorithm>
#include <utility>

namespace trv {

namespace {

constexpr std::chrono::seconds k_listing_deadline { 3 };
constexpr std::chrono::seconds k_details_deadline { 4 };
constexpr std::chrono::seconds k_upower_list_lifetime { 60 };

std::optional<std::string> cached_upower_path(UpowerDeviceCache& cache, const std::string& key)
{
    std::lock_guard lock(cache.mutex);
    // An empty path list counts as not cached, so it is read again at the next query instead of
    // being believed for a minute.
    if (!cache.read_at || cache.paths.empty())
        return std::nullopt;
    // The age is cut to whole seconds: at 59.9 s it is 59 and the list still serves, at 60 s it
    // has expired.
    auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - *cache.read_at);
    if (age >= k_upower_list_lifetime)
        return std::nullopt;
    // A key missing from a fresh list also yields nothing, which makes upower_battery list again
    // and so find a device that appeared after the last listing.
    auto found = cache.paths.find(key);
    if (found == cache.paths.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> reread_upower_path(UpowerDeviceCache& cache, const std::string& key)
{
    auto listing = run_upower({ "-e" });
    // A failed listing leaves the cached paths and their time untouched.
    if (!listing)
        return std::nullopt;
    auto paths = parse_upower_devices(*listing);
    auto found = paths.find(key);
    // The path is copied out before the map is moved into the cache, where another thread may
    // replace it once the lock is released.
    std::optional<std::string> path;
    if (found != paths.end())
        path = found->second;
    std::lock_guard lock(cache.mutex);
    cache.paths = std::move(paths);
    cache.read_at = std::chrono::steady_clock::now();
    return path;
}

std::optional<uint8_t> upower_battery(UpowerDeviceCache& cache, const std::string& address)
{
    std::string key = upower_device_key(address);
    auto path = cached_upower_path(cache, key);
    if (!path)
        path = reread_upower_path(cache, key);
    if (!path)
        return std::nullopt;
    auto details = run_upower({ "-i", std::string(trim(*path)) });
    if (!details)
        return std::nullopt;
    return parse_upower_percentage(*details);
}

// Merges a listing entry with its details block, which may be empty. The name from the details
// wins over the listed one. A device counts as available when it is not blocked and is either
// connected or has a signal strength, so a paired headset that is switched off, with no rssi, is
// unavailable.
BluetoothDevice build_device(const ListedDevice& listed, std::string_view block)
{
    DeviceDetails details = parse_device_details(block);
    BluetoothDevice device {
        .address = listed.address,
        .name = details.name.empty() ? listed.name : details.name,
        .icon = std::move(details.icon),
        .paired = details.paired,
        .connected = details.connected,
        .trusted = details.trusted,
        .blocked = details.blocked,
        .available = !details.blocked && (details.connected || details.rssi.has_value()),
        .battery = details.battery,
        .rssi = details.rssi,
    };
    return device;
}

std::vector<BluetoothDevice> read_devices(const std::vector<ListedDevice>& listed, UpowerDeviceCache& upower, Language lang)
{
    std::vector<std::string> script;
    for (const auto& device : listed)
        script.push_back("info " + device.address);
    // One script covers all devices, so they share a single 4 s deadline. A failed run is treated
    // as empty output: the listed devices are still returned rather than lost.
    auto details = run_bluetoothctl_script(script, lang, k_details_deadline);
    auto blocks = split_device_blocks(details.ok() ? std::string_view(*details) : std::string_view());

    bool have_upower = false, upower_checked = false;
    std::vector<BluetoothDevice> devices;
    for (const auto& entry : listed) {
        auto block = blocks.find(entry.address);
        auto device = build_device(entry, block == blocks.end() ? std::string_view() : std::string_view(block->second));
        if (device.connected && !device.battery) {
            // The exchange makes the search for upower happen at most once per refresh, and not at
            // all when no connected device lacks a battery value.
            if (!std::exchange(upower_checked, true))
                have_upower = command_exists("upower");
            if (have_upower)
                device.battery = upower_battery(upower, device.address);
        }
        devices.push_back(std::move(device));
    }
    // Stable, so devices that compare equal keep the order of the listing.
    std::stable_sort(devices.begin(), devices.end(), bluetooth_device_order);
    return devices;
}

}  // namespace

BluetoothStatus bluetooth_refresh(UpowerDeviceCache& upower, Language lang)
{
    BluetoothStatus status;
    if (!which("bluetoothctl"))
        return status;
    auto output = run_bluetoothctl_script({ "show", "devices" }, lang, k_listing_deadline);
    if (!output.ok()) {
        status.error = output.error();
        return status;
    }
    AdapterListing listing = parse_adapter_listing(*output);
    status.powered = listing.powered;
    status.discovering = listing.discovering;
    // Without a controller the record is returned with available not set and no devices queried.
    if (listing.controller.empty())
        return status;
    status.available = true;
    status.adapter = std::move(listing.controller);
    if (!listing.devices.empty())
        status.devices = read_devices(listing.devices, upower, lang);
    return status;
}

bool bluetooth_device_order(const BluetoothDevice& a, const BluetoothDevice& b)
{
    // Each key decides only when the earlier ones tie: a connected but unpaired device precedes a
    // paired one that is not connected. Equal names compare false both ways, as sorting requires.
    if (a.connected != b.connected)
        return a.connected;
    if (a.paired != b.paired)
        return a.paired;
    if (a.available != b.available)
        return a.available;
    return unicode_lower(a.name) < unicode_lower(b.name);
}

}  // namespace trv
