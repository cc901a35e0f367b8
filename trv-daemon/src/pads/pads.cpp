/*
 * Creates, lists and removes virtual pads, each backed by a bus and a device made through VIIPER
 * requests. create_pad pings the server, starts it when the ping fails, makes bus, device and
 * stream in that order, registers the pad and hands the stream to a feeder thread;
 * accept_pad_input then queues states for that thread. remove_pad takes the pad out of the map
 * first, stops its feeder and only then asks VIIPER to drop the device and the bus. The map is
 * guarded by pads_mutex, while each pad has mutexes of its own for link, rumble and error.
 */
#include "pads/pads.hpp"

#include "pads/feeder.hpp"
#include "pads/viiper.hpp"
#include "pads/viiper_server_process.hpp"
#include "trv/ids.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"
#include "update/lib/update.hpp"
#include "viiper/device_stream.hpp"
#include "viiper/requests.hpp"

#include <algorithm>

namespace trv {

namespace {

// DualSense and ns2pro devices arrived in this VIIPER release.
constexpr std::string_view k_newer_kinds_version = "0.7.0";

bool needs_newer_viiper(PadKind kind) { return kind == PadKind::DualSense || kind == PadKind::SwitchPro; }

// The VIIPER side of a new pad: a bus, a device on it and the device's open stream. Whatever was made
// before a failure is removed again.
struct PadDevice {
    uint32_t bus_id = 0;
    std::string dev_id;
    std::unique_ptr<viiper::DeviceStream> stream;
};

Result<PadDevice> make_pad_device(const viiper::ViiperClient& client, PadKind kind, const std::string& version)
{
    auto bus = viiper::create_bus(client);
    if (!bus.ok())
        return make_error("создание USB-шины: " + bus.error());
    auto device = viiper::add_device(client, bus->busId, viiper::viiper_type_name(kind));
    if (!device.ok()) {
        (void)viiper::remove_bus(client, bus->busId);
        // The cause is told apart by the error's text alone: this phrase is matched in its exact
        // case, "unknown device" below in lower case, and a text with neither is passed on as it
        // came.
        if (device.error().find("Failed to auto-attach device") != std::string::npos)
            return make_error("создание устройства: " + device.error()
                + ". VIIPER подключает устройства через usbip attach: запустите его с правами на подключение USB/IP-устройств (root).");
        if (ascii_lower(device.error()).find("unknown device") == std::string::npos)
            return make_error("создание устройства: " + device.error());
        // The version is empty when the ping after a server start failed too, so the message needs
        // a wording without a number.
        std::string known = trim(version).empty() ? "неизвестной версии" : version;
        return make_error(std::string(pad_kind_label(kind)) + ": VIIPER " + known + " не знает этот тип устройства. Нужен VIIPER "
            + std::string(k_newer_kinds_version) + " или новее — обновите его на странице «Установка».");
    }
    auto stream = viiper::open_device_stream(client, bus->busId, device->devId);
    if (!stream.ok()) {
        (void)viiper::remove_device(client, bus->busId, device->devId);
        (void)viiper::remove_bus(client, bus->busId);
        return make_error("подключение к устройству: " + stream.error());
    }
    return PadDevice { .bus_id = bus->busId, .dev_id = device->devId, .stream = std::move(*stream) };
}

// A fresh id that no pad in the map holds: a repeated id would orphan the older pad's VIIPER device.
std::string register_pad(ViiperManager& manager, const std::shared_ptr<Pad>& pad)
{
    // One lock covers both the check and the insertion; otherwise two creations could pick the
    // same id between them.
    std::lock_guard lock(manager.pads_mutex);
    do
        pad->id = random_hex(4);
    while (manager.pads.contains(pad->id));
    manager.pads.emplace(pad->id, pad);
    return pad->id;
}

std::vector<std::shared_ptr<Pad>> take_all_pads(ViiperManager& manager)
{
    // The pads are moved to a local list so that the caller can wait for their feeders without
    // holding pads_mutex.
    std::vector<std::shared_ptr<Pad>> pads;
    std::lock_guard lock(manager.pads_mutex);
    for (auto& [id, pad] : manager.pads)
        pads.push_back(pad);
    manager.pads.clear();
    return pads;
}

// Begins with a key, so an object must already be open on the writer. Both write_json overloads
// share it, which keeps the [large, small] order the same in both.
void write_rumble(JsonWriter& w, const std::array<uint8_t, 2>& rumble)
{
    w.key("rumble");
    w.begin_array();
    w.value(rumble[0]);
    w.value(rumble[1]);
    w.end_array();
}

}  // namespace

bool viiper_too_old(std::string_view version)
{
    auto text = trim(version);
    if (text.empty() || text == "0.0.1-dev")
        return false;
    // Without a dash, find gives npos and substr keeps the whole text. "0.6.2-3-gabc" is cut to
    // "0.6.2", which is older than 0.7.0 and so counts as too old.
    auto release = text.substr(0, text.find('-'));
    // A name such as "main" cannot be compared, so it is let through, not refused.
    if (release.empty() || release.find_first_not_of("0123456789.vV") != std::string_view::npos)
        return false;
    return version_newer(k_newer_kinds_version, release);
}

std::string_view pad_kind_label(PadKind kind)
{
    switch (kind) {
    case PadKind::Xbox360:
        return "Xbox 360";
    case PadKind::DualShock4:
        return "DualShock 4";
    case PadKind::DualSense:
        return "DualSense";
    case PadKind::SwitchPro:
        return "Switch 2 Pro";
    }
    // Reached only by a value that none of the cases names; the function still has to return a
    // label.
    return "Xbox 360";
}

std::string make_udp_secret()
{
    std::array<uint8_t, 32> bytes;
    fill_random(bytes.data(), bytes.size());
    std::string secret;
    // Each random byte picks one character by remainder. The alphabet has 57, so a byte of 200
    // gives index 200 - 3 * 57 = 29, which is 'f'.
    for (uint8_t b : bytes)
        secret += k_secret_alphabet[b % k_secret_alphabet.size()];
    return secret;
}

Result<CreatedPad> create_pad(ViiperManager& manager, const DaemonConfig& config, std::string_view name, PadKind kind)
{
    // The key is looked up (which may scan /proc) once per client; a start may write a new key, so only
    // then is it looked up again.
    auto client = TRY(parse_viiper_addr(config.viiper, manager.key_setup));
    auto pong = viiper::ping(client);
    if (!pong.ok()) {
        TRY_VOID(start_viiper(manager, config));
        client = TRY(parse_viiper_addr(config.viiper, manager.key_setup));
        pong = viiper::ping(client);
    }
    // If the second ping fails as well, the version stays empty, viiper_too_old lets it pass, and
    // the bus request is the next to show whether the server answers.
    std::string version = pong.ok() ? pong->version : std::string();
    // Checked before a bus exists, so refusing here leaves nothing to undo.
    if (needs_newer_viiper(kind) && viiper_too_old(version))
        return make_error(std::string(pad_kind_label(kind)) + ": нужен VIIPER " + std::string(k_newer_kinds_version)
            + " или новее, запущен " + version + ". Обновите VIIPER на странице «Установка».");
    auto device = TRY(make_pad_device(client, kind, version));

    auto pad = std::make_shared<Pad>();
    pad->name = trim_copy(name);
    pad->dev_id = device.dev_id;
    pad->udp_secret = make_udp_secret();
    pad->tag = viiper::pad_tag(pad->udp_secret);
    pad->created_at = now_ms();
    pad->bus_id = device.bus_id;
    pad->kind = kind;
    // Both flags must be set before the feeder starts, because the feeder clears them as it ends
    // and a later store would bring them back. No lock is needed yet: no other thread can reach
    // the pad before register_pad.
    pad->feeding = pad->feeder_running = true;
    register_pad(manager, pad);
    if (!start_pad_feeder(pad, manager.event_log, std::move(device.stream))) {
        // Without a feeder the pad would take no input: undo it whole, as any other failure does.
        {
            // No feeder thread exists to clear feeder_running, so without this the stop_pad call
            // inside remove_pad would wait its full two seconds.
            std::lock_guard lock(pad->link_mutex);
            pad->feeding = pad->feeder_running = false;
        }
        (void)remove_pad(manager, pad->id);
        return make_error("подключение к устройству: не удалось запустить поток пада");
    }
    log(*manager.event_log, "info", "Создан виртуальный пад «" + log_text(pad->name) + "» (" + std::string(pad_kind_label(kind)) + ", bus "
        + std::to_string(pad->bus_id) + ")");
    // The snapshot does not copy the secret, so it is returned beside it.
    return CreatedPad { .info = pad_state_snapshot(*pad), .udp_secret = pad->udp_secret };
}

Result<void> remove_pad(ViiperManager& manager, std::string_view id)
{
    std::shared_ptr<Pad> pad;
    {
        // Erasing comes first, under the lock: a second removal of the same id then gets an error,
        // and the lock is free again before stop_pad, which may wait.
        std::lock_guard lock(manager.pads_mutex);
        auto found = manager.pads.find(id);
        if (found == manager.pads.end())
            return make_error("пад не найден");
        pad = std::move(found->second);
        manager.pads.erase(found);
    }
    // Has to come before `stale` is read below, since a failed last write in the feeder can still
    // set it.
    stop_pad(*pad);
    DaemonConfig config = load_config();
    // A stale pad's ids may belong to another device of a later VIIPER run by now.
    if (auto client = parse_viiper_addr(config.viiper, manager.key_setup); client.ok() && !pad->stale) {
        (void)viiper::remove_device(*client, pad->bus_id, pad->dev_id);
        (void)viiper::remove_bus(*client, pad->bus_id);
    }
    log(*manager.event_log, "info", "Удалён виртуальный пад «" + log_text(pad->name) + "»");
    return {};
}

// The caller gets shared ownership, so the pad stays valid even if it is removed meanwhile; its
// closed channel then just refuses further states.
std::shared_ptr<Pad> find_pad(ViiperManager& manager, std::string_view id)
{
    std::lock_guard lock(manager.pads_mutex);
    auto found = manager.pads.find(id);
    return found == manager.pads.end() ? nullptr : found->second;
}

std::vector<PadInfo> list_pads(ViiperManager& manager)
{
    std::vector<PadInfo> pads;
    {
        std::lock_guard lock(manager.pads_mutex);
        // Each snapshot takes the pad's rumble and error mutexes while pads_mutex is held, so code
        // holding one of those must not ask for the map.
        for (auto& [id, pad] : manager.pads)
            pads.push_back(pad_state_snapshot(*pad));
    }
    // Pads created in the same millisecond keep the map's order, so the list does not shuffle
    // between calls.
    std::stable_sort(pads.begin(), pads.end(), [](const PadInfo& a, const PadInfo& b) { return a.created_at < b.created_at; });
    return pads;
}

// Fields such as name, bus_id and created_at are read without a lock because they are not changed
// once the pad is in the map. The changing ones are atomics or read under their mutex, so each
// value is sound on its own, though they need not stem from one instant.
PadInfo pad_state_snapshot(Pad& pad)
{
    PadInfo info { .id = pad.id, .name = pad.name, .kind = pad.kind, .bus_id = pad.bus_id, .dev_id = pad.dev_id,
        .created_at = pad.created_at, .connected = pad.connected.load(), .last_input_ms = pad.last_input_ms.load() };
    std::lock_guard rumble_lock(pad.rumble_mutex);
    info.rumble = pad.rumble;
    std::lock_guard error_lock(pad.error_mutex);
    info.error = pad.error;
    return info;
}

void stop_pads(ViiperManager& manager)
{
    // Feeders are stopped one after another, each for at most two seconds: three that are stuck
    // take about six.
    for (auto& pad : take_all_pads(manager))
        stop_pad(*pad);
}

void accept_pad_input(Pad& pad, const viiper::PadState& state)
{
    pad.last_input_ms = now_ms();
    {
        std::lock_guard lock(pad.link_mutex);
        // Tested under the same mutex that the feeder's end takes to clear both flags, so a
        // datagram arriving late cannot show a lost pad as connected again.
        if (pad.feeding)
            pad.connected = true;
    }
    (void)pad.input.offer(state);
}

void write_json(JsonWriter& w, const PadInfo& p)
{
    w.begin_object();
    w.field("id", p.id);
    w.field("name", p.name);
    w.field("kind", to_name(p.kind));
    w.field("bus_id", p.bus_id);
    w.field("dev_id", p.dev_id);
    w.field("created_at", p.created_at);
    w.field("connected", p.connected);
    w.field("last_input_ms", p.last_input_ms);
    write_rumble(w, p.rumble);
    w.field("error", p.error);
    w.end_object();
}

void write_json(JsonWriter& w, const PadFeedback& f)
{
    w.begin_object();
    write_rumble(w, f.rumble);
    w.field("last_input_ms", f.last_input_ms);
    w.field("connected", f.connected);
    w.end_object();
}

}  // namespace trv
