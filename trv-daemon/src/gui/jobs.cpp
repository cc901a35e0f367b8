/*
 * Carries finished job results from worker threads to the UI thread through a shared,
 * mutex-guarded queue. Senders share ownership of the queue, so it outlives the receiver, and the
 * closed flag tells them that nobody will take their step.
 */
#include "gui/jobs.hpp"

#include "gui/app.hpp"
#include "trv/threads.hpp"

namespace trv {

JobApply toast_step(Result<std::string> outcome)
{
    return [outcome = std::move(outcome)](GuiApp& app) {
        set_toast(app, outcome.ok() ? outcome.value() : outcome.error(), outcome.ok());
    };
}

bool JobSender::send(JobApply step) const
{
    std::function<void()> wake;
    {
        std::lock_guard lock(m_queue->mutex);
        if (m_queue->closed)
            return false;
        m_queue->messages.push_back(std::move(step));
        wake = m_queue->wake;
    }
    // The copied callback runs after the lock is released, so it may use the queue without
    // deadlocking.
    if (wake)
        wake();
    return true;
}

JobReceiver::JobReceiver() : m_queue(std::make_shared<JobQueue>()) {}

void JobReceiver::set_wake(std::function<void()> wake)
{
    std::lock_guard lock(m_queue->mutex);
    m_queue->wake = std::move(wake);
}

JobReceiver::~JobReceiver()
{
    // Closing and clearing under one lock means a concurrent send either gets in first and is
    // discarded here, or sees closed and returns false.
    std::lock_guard lock(m_queue->mutex);
    m_queue->closed = true;
    m_queue->messages.clear();
    m_queue->wake = nullptr;
}

std::optional<JobApply> JobReceiver::try_receive()
{
    std::lock_guard lock(m_queue->mutex);
    if (m_queue->messages.empty())
        return std::nullopt;
    JobApply step = std::move(m_queue->messages.front());
    m_queue->messages.pop_front();
    return step;
}

bool start_job(std::string_view name, std::function<void()> body)
{
    return spawn_detached(name, ThreadRequired::No, std::move(body));
}

}  // namespace trv
