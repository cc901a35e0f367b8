/*
 * Detaches the caller from the host's network and brings up loopback in the new namespace,
 * returning the first failure as text.
 */
#include "private_network.hpp"

#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace trv::test {

namespace {

// Call it right after the failing call, before another one can overwrite errno.
std::string failure(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::optional<std::string> enter_private_network()
{
    if (::unshare(CLONE_NEWNET) != 0)
        return failure("unshare");
    // A fresh namespace has "lo" down: 127.0.0.1 is unreachable until it is brought up.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failure("socket");
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    std::optional<std::string> fault;
    if (::ioctl(fd, SIOCGIFFLAGS, &request) != 0)
        fault = failure("SIOCGIFFLAGS lo");
    else {
        // The current flags were read first so that only IFF_UP is added and the others are
        // written back unchanged.
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        if (::ioctl(fd, SIOCSIFFLAGS, &request) != 0)
            fault = failure("SIOCSIFFLAGS lo");
    }
    ::close(fd);
    return fault;
}

}  // namespace trv::test
