#include "trv/wake.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace trv {

namespace {

using Clock = std::chrono::steady_clock;

// Without its eventfd a stop could not end a wait, so the wait is cut into steps of this length.
constexpr std::chrono::milliseconds k_stop_check_fallback { 250 };

void write_one(int fd)
{
    uint64_t one = 1;
    ssize_t ignored = ::write(fd, &one, sizeof one);
    (void)ignored;
}

int poll_timeout(std::optional<Clock::time_point> deadline, bool stop_has_fd)
{
    std::optional<Clock::duration> left;
    if (deadline)
        left = std::max<Clock::duration>(*deadline - Clock::now(), Clock::duration::zero());
    if (!stop_has_fd)
        left = std::min<Clock::duration>(left.value_or(k_stop_check_fallback), k_stop_check_fallback);
    if (!left)
        return -1;
    // Rounded up: a wait cut short by rounding would wake once more just to wait the rest.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(*left).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

}  // namespace

WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

void WakeEvent::notify() const noexcept { write_one(m_fd.get()); }

void WakeEvent::clear() const noexcept
{
    uint64_t count = 0;
    ssize_t ignored = ::read(m_fd.get(), &count, sizeof count);
    (void)ignored;
}

StopSignal::StopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }

void StopSignal::request() noexcept
{
    m_flag.store(true);
    write_one(m_fd.get());
}

bool StopSignal::sleep_for(std::chrono::milliseconds limit) const
{
    return wait_or_stop(*this, {}, limit) == Woken::Stopped;
}

Woken wait_or_stop(const StopSignal& stop, std::span<pollfd> watched, std::optional<std::chrono::milliseconds> limit)
{
    std::array<pollfd, k_max_watched + 1> fds {};
    size_t count = std::min(watched.size(), k_max_watched);
    std::copy_n(watched.begin(), count, fds.begin());
    fds[count] = { stop.fd(), POLLIN, 0 };
    std::optional<Clock::time_point> deadline;
    if (limit)
        deadline = Clock::now() + *limit;
    while (!stop.requested()) {
        for (size_t i = 0; i <= count; ++i)
            fds[i].revents = 0;
        int ready = ::poll(fds.data(), count + 1, poll_timeout(deadline, stop.fd() >= 0));
        if (ready < 0 && errno != EINTR) {
            // Only a shortage (ENOMEM) comes here: pause as a timer would, so a looping caller cannot spin.
            std::this_thread::sleep_for(k_stop_check_fallback);
            return Woken::TimedOut;
        }
        if (stop.requested())
            break;
        if (ready > 0 && std::any_of(fds.begin(), fds.begin() + count, [](const pollfd& fd) { return fd.revents != 0; })) {
            std::copy_n(fds.begin(), count, watched.begin());
            return Woken::Ready;
        }
        if (deadline && Clock::now() >= *deadline)
            return Woken::TimedOut;
    }
    return Woken::Stopped;
}

}  // namespace trv
