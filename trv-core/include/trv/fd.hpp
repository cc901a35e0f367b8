// The one owner of a file descriptor: closes it when dropped. Move-only; -1 means "none". Not shared
// between threads: whoever holds it decides when it closes.
#pragma once

#include <utility>

namespace trv {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Hands the descriptor over; this owner holds none afterwards.
    int release() { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and takes `fd`.
    void reset(int fd = -1);
    // Closes now and tells whether the close succeeded (a delayed write error shows here, in errno).
    bool close();

private:
    int m_fd = -1;
};

}  // namespace trv
