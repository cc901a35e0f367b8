/*
 * Chooses the backend name by looking for PipeWire's tools and then trying its local socket. The
 * socket's path comes from the environment, and no data is sent over the connection. Without the
 * tools the socket is not tried at all.
 */
#include "audio/sound_server.hpp"

#include "trv/fd.hpp"
#include "trv/process.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>

namespace trv {

namespace {

std::filesystem::path pipewire_socket_path()
{
    const char* remote = std::getenv("PIPEWIRE_REMOTE");
    // A variable set to an empty string counts as unset, here and for the folders below. A
    // relative name needs a folder, and without one the empty path makes pipewire_answers return
    // false.
    std::filesystem::path name = remote && *remote ? remote : "pipewire-0";
    if (name.is_absolute())
        return name;
    const char* folder = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!folder || !*folder)
        folder = std::getenv("XDG_RUNTIME_DIR");
    if (!folder || !*folder)
        return {};
    return std::filesystem::path(folder) / name;
}

}  // namespace

bool pipewire_answers()
{
    auto path = pipewire_socket_path();
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // sun_path holds 108 bytes on Linux, so a path of 107 still leaves the final zero that the
    // cleared address provides, and one of 108 is refused.
    if (path.empty() || path.native().size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.native().size());
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket.valid())
        return false;
    // Non-blocking, so a server too busy to accept cannot hold the caller: a full backlog (EAGAIN) still
    // means a server listens there.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return true;
    return errno == EAGAIN || errno == EINPROGRESS;
}

std::string sound_backend()
{
    bool tools = which("pw-cli") || which("pw-play");
    return tools && pipewire_answers() ? "pipewire" : "pulseaudio";
}

}  // namespace trv
