/*
 * Closes the descriptor an Fd holds, either on replacement or with the outcome reported.
 */
#include "trv/fd.hpp"

#include <unistd.h>

namespace trv {

void Fd::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

bool Fd::close()
{
    if (m_fd < 0)
        return true;
    return ::close(std::exchange(m_fd, -1)) == 0;
}

}  // namespace trv
