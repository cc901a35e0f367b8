/*
 * Receives gamepad datagrams on one UDP socket and hands the decoded controls to the pad they
 * name. Start-up spawns a detached thread that binds the socket and then reads until a stop is
 * requested, sleeping only when no datagram is waiting. A datagram must parse, name a known pad
 * and carry that pad's tag before its state is accepted.
 */
#include "pads/udp_input.hpp"

#include "pads/pads.hpp"
#include "pads/viiper.hpp"
#include "state.hpp"
#include "trv/fd.hpp"
#include "trv/text.hpp"
#include "trv/threads.hpp"
#include "trv/wake.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace trv {

namespace {

Result<Fd> bind_input_socket(const std::string& address, uint16_t port)
{
    Fd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid())
        return make_error(system_error_text(errno));
    sockaddr_in local {};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    // Only a numeric IPv4 address passes. A malformed one makes inet_pton return 0 without setting
    // errno, hence the explicit EINVAL.
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return make_error(system_error_text(EINVAL));
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return make_error(system_error_text(errno));
    return socket;
}

void handle_datagram(ViiperManager& manager, std::span<const uint8_t> datagram)
{
    // Rejected datagrams are dropped with no reply and no log line, so a flood of them cannot fill
    // the log.
    auto packet = viiper::parse_input_packet(datagram);
    if (!packet)
        return;
    // The id is eight characters with no NUL at the end, so its length must be passed along. The
    // pad is looked up before the tag check because the expected tag belongs to the pad.
    auto pad = find_pad(manager, std::string_view(packet->pad_id.data(), packet->pad_id.size()));
    if (!pad || !viiper::tags_equal(pad->tag, packet->tag))
        return;
    accept_pad_input(*pad, packet->state);
}

}  // namespace

void udp_input_loop(std::shared_ptr<ViiperManager> manager, std::shared_ptr<const StopSignal> stop,
    std::shared_ptr<EventLog> log, uint16_t port, const std::string& bind_address)
{
    // A failed bind ends the thread after one log line; nothing here tries again.
    auto socket = bind_input_socket(bind_address, port);
    if (!socket.ok()) {
        log->log("error", "UDP-порт " + std::to_string(port) + " занят: " + socket.error());
        return;
    }
    log->log("info", "Приём геймпадов на UDP :" + std::to_string(port));
    uint8_t buffer[viiper::k_input_packet_max_read];
    // The stop is tested before each read, so even an unbroken stream of datagrams cannot hold off
    // shutdown.
    while (!stop->requested()) {
        // Read first: under a stream of datagrams the next one is usually there, and one call takes it.
        ssize_t received = ::recv(socket->get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0) {
            handle_datagram(*manager, std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        // Reached when nothing is queued, and also after an empty datagram or another receive
        // error; waiting on the stop along with the socket lets a quiet thread end promptly.
        pollfd watch { socket->get(), POLLIN, 0 };
        wait_or_stop(*stop, { &watch, 1 });
    }
}

void start_pad_input(SharedState& state)
{
    // The port is read once, so a later configuration change does not move the running socket. The
    // thread is detached, and its captured pointers keep the manager, stop signal and log alive
    // for as long as it runs.
    uint16_t port = config_snapshot(*state.config).input_port;
    spawn_detached("trv-udp-input", ThreadRequired::No,
        [manager = state.viiper, stop = state.stop, log = state.log, port] { udp_input_loop(manager, stop, log, port); });
}

}  // namespace trv
