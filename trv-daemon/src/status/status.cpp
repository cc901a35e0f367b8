/*
 * Gathers the daemon's state into one DaemonStatus and writes that record as a JSON object.
 * status_snapshot fills it from a copy of the configuration, then lets the registered features add
 * their parts. write_json walks the same registry, so a feature writes out what it stored earlier.
 * The host name and addresses are kept between calls and may lag behind the machine.
 */
#include "status/status.hpp"

#include "features.hpp"
#include "trv/json_list.hpp"
#include "server/reply.hpp"
#include "state.hpp"
#include "trv/kept_value.hpp"
#include "trv/paths.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"

namespace trv {

namespace {

uint64_t uptime_secs(std::chrono::steady_clock::time_point started)
{
    auto now = std::chrono::steady_clock::now();
    // Without this check a negative difference would turn into a huge number in the unsigned cast.
    // The cast drops fractions: 59.9 seconds give 59.
    if (now < started)
        return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now - started).count());
}

// The host's name and the API's addresses for a port: a file read and a socket, kept by a thread of
// their own so that a status read makes neither.
struct HostFacts {
    std::string hostname;
    std::vector<std::string> addresses;
    uint16_t port = 0;  // the addresses' port
};

HostFacts kept_host_facts(uint16_t port)
{
    // Built on the first call and shared by later ones. The result carries the port it was probed
    // for, so the code below can tell whether the addresses still fit.
    static KeptValue<uint16_t, HostFacts> kept("trv-kept-host", [](uint16_t port) {
        return HostFacts { .hostname = host_name(), .addresses = api_urls(port), .port = port };
    });
    HostFacts facts = kept.read(port);
    // Before the first probe, or right after a change of port, only the loopback address is known.
    if (facts.port != port)
        facts.addresses = { "http://127.0.0.1:" + std::to_string(port) };
    return facts;
}

}  // namespace

DaemonStatus status_snapshot(SharedState& state)
{
    // One copy serves the whole snapshot, so the port, the set-up mark and the client count belong
    // to the same moment.
    auto config = config_snapshot(*state.config);
    DaemonStatus status;
    status.name = config.name;
    auto host = kept_host_facts(config.api_port);
    status.hostname = std::move(host.hostname);
    status.version = std::string(k_version);
    status.daemon_id = config.daemon_id;
    status.platform = std::string(k_platform);
    status.uptime_secs = uptime_secs(state.started);
    status.api_port = config.api_port;
    status.addresses = std::move(host.addresses);
    status.setup_done = config.setup_done;
    status.connected_clients = static_cast<uint32_t>(config.clients.size());
    // Features without the hook are skipped; their members keep the record's defaults.
    for (const auto& feature : feature_registry())
        if (feature.take_status)
            feature.take_status(state, config, status);
    status.config_dir = utf8_lossy(config_dir().string());
    status.log_tail = log_tail(*state.log, k_status_log_tail);
    return status;
}

void write_api_port_field(JsonWriter& writer, uint16_t port) { writer.field("api_port", port); }

void write_json(JsonWriter& writer, const DaemonStatus& status)
{
    writer.begin_object();
    writer.field("name", status.name);
    writer.field("hostname", status.hostname);
    writer.field("version", status.version);
    writer.field("daemon_id", status.daemon_id);
    writer.field("platform", status.platform);
    writer.field("uptime_secs", status.uptime_secs);
    write_api_port_field(writer, status.api_port);
    writer.key("addresses");
    write_json_list(writer, status.addresses);
    writer.field("setup_done", status.setup_done);
    writer.field("connected_clients", status.connected_clients);
    // Writers get only the record, not the live state. The registry's order sets the order of the
    // JSON members here.
    for (const auto& feature : feature_registry())
        if (feature.write_status)
            feature.write_status(writer, status);
    writer.field("config_dir", status.config_dir);
    writer.key("log_tail");
    write_log_entries_json(writer, status.log_tail);
    writer.end_object();
}

HttpReply respond_status(const DaemonStatus& status) { return respond_record(status); }

}  // namespace trv
