/*
 * Answers UDP probes with a JSON description of the daemon. The thread function runs the responder
 * loop and starts it again after a failure; the loop receives datagrams, fetches the current
 * values for a probe and sends back what discovery_reply builds. That function touches no socket
 * and decides alone whether a sender gets an answer. The stop signal ends both loops.
 */
#include "discovery/lib/discovery.hpp"

#include "trv/fd.hpp"
#include "trv/json_writer.hpp"
#include "trv/net_guard.hpp"
#include "trv/text.hpp"
#include "trv/version.hpp"
#include "trv/wake.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trv {

namespace {

// The longest start of the text whose JSON form (quotes left out) takes at most `limit` bytes, cut
// between characters. Measured escaped: a control character takes six bytes there ("\u0001").
std::string_view cut_escaped(std::string_view text, size_t limit)
{
    // `end` counts bytes of the source text, `escaped` the bytes they take in JSON.
    size_t end = 0;
    size_t escaped = 0;
    std::string form;
    while (end < text.size()) {
        // A character cut short by the end of the text is taken with the bytes that are there.
        size_t length = std::min(utf8_sequence_length(static_cast<unsigned char>(text[end])), text.size() - end);
        form.clear();
        json_escape_str(form, text.substr(end, length));
        // Leaves out the two quotes put round each piece.
        escaped += form.size() - 2;
        // Tested before `end` moves, so the character that goes over is left out whole: after 125
        // plain letters, a U+0001 makes 131, over a limit of 128, and the cut falls at 125.
        if (escaped > limit)
            break;
        end += length;
    }
    return text.substr(0, end);
}

}  // namespace

// Only the start has to match, so bytes after the magic are ignored. A refused sender gets
// silence, not an error.
std::optional<std::string> discovery_reply(const DiscoveryInfo& info, std::string_view datagram, std::string_view sender)
{
    if (datagram.size() < k_discovery_magic.size() || datagram.substr(0, k_discovery_magic.size()) != k_discovery_magic)
        return std::nullopt;
    if (!info.allow_public && !is_private_peer(sender))
        return std::nullopt;
    JsonWriter writer;
    writer.begin_object();
    writer.field("magic", k_discovery_magic);
    writer.field("name", cut_escaped(info.name, k_discovery_name_limit));
    writer.field("daemon_id", info.daemon_id);
    writer.field("version", k_version);
    writer.field("port", info.api_port);
    writer.field("setup_done", info.setup_done);
    // The prober's own address as seen from here, not the daemon's.
    writer.field("address", sender);
    writer.end_object();
    return writer.take();
}

Result<void> discovery_responder(uint16_t port, const DiscoveryInfoSource& current, const StopSignal& stop)
{
    // The owner closes the socket on every return, which lets a later attempt bind the port again.
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    int fd = socket.get();
    if (fd < 0)
        return make_error(system_error_text(errno));
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return make_error(system_error_text(errno));
    // A longer datagram is cut to this size, which does not matter, as only its first 11 bytes are
    // compared.
    char buffer[512];
    while (!stop.requested()) {
        sockaddr_in sender {};
        socklen_t length = sizeof sender;
        // Does not block, so waiting datagrams are taken one after another, with a look at the
        // stop before each; the thread sleeps only when a read gives nothing.
        ssize_t n = ::recvfrom(fd, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
        if (n < 0) {
            // Nothing waiting: sleep until a datagram comes or the daemon stops.
            pollfd watch { fd, POLLIN, 0 };
            wait_or_stop(stop, { &watch, 1 });
            continue;
        }
        std::string_view datagram(buffer, static_cast<size_t>(n));
        // Only a probe costs a read of the current values.
        if (!datagram.starts_with(k_discovery_magic))
            continue;
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
        auto reply = discovery_reply(current(), datagram, address);
        // The result of the send is not looked at: one reply that fails does not end the loop.
        if (reply)
            ::sendto(fd, reply->data(), reply->size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sender), length);
    }
    return {};
}

Result<void> discovery_responder(const DiscoveryInfo& info, const StopSignal& stop)
{
    // Holding `info` by reference works because the responder runs entirely within this call.
    return discovery_responder(info.port, [&info] { return info; }, stop);
}

// The stop and the log are held as shared pointers, so they live as long as this thread needs
// them.
void discovery_thread(uint16_t port, DiscoveryInfoSource current, std::shared_ptr<const StopSignal> stop, std::shared_ptr<EventLog> log)
{
    bool logged = false;
    while (!stop->requested()) {
        auto result = discovery_responder(port, current, *stop);
        // The responder returns without an error only after a stop, so there is nothing to retry.
        if (result.ok())
            return;
        // Never reset, so a port that stays taken gives one warning and not one a second.
        if (!logged) {
            log->log("warn", "discovery: " + result.error());
            logged = true;
        }
        stop->sleep_for(std::chrono::seconds(1));
    }
}

}  // namespace trv
