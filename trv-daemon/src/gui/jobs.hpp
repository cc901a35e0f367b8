// Window jobs: every slow action runs on a detached thread that sends exactly one JobApply, the step that
// stores its outcome in the window record, into the window run's channel; a send wakes the window's loop
// and the next frame update drains the channel in send order and runs each step. Jobs hold only a JobSender (never the GuiApp); a send after
// the run ended is dropped. Senders: any thread; the receiver and the steps: the UI thread.
#pragma once

#include "trv/result.hpp"

#include <concepts>
#include <type_traits>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace trv {

struct GuiApp;

// A job's outcome with the step that applies it to the record; built where the job starts (the page
// that owns the fields it changes), run once on the UI thread. Move-only: it owns the outcome.
class JobApply {
public:
    template<typename Step>
        requires std::invocable<Step&, GuiApp&> && (!std::same_as<std::remove_cvref_t<Step>, JobApply>)
    JobApply(Step step) : m_step(std::make_unique<Holder<Step>>(std::move(step)))
    {
    }
    void operator()(GuiApp& app) { m_step->run(app); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void run(GuiApp& app) = 0;
    };
    template<typename Step>
    struct Holder final : Base {
        explicit Holder(Step step) : step(std::move(step)) {}
        void run(GuiApp& app) override { step(app); }
        Step step;
    };
    std::unique_ptr<Base> m_step;
};

// The step of a job whose outcome is a text: the toast shows the text, or the error.
JobApply toast_step(Result<std::string> outcome);

// An unbounded multi-producer queue; the receiver closes it when the window run ends.
struct JobQueue {
    std::mutex mutex;
    std::deque<JobApply> messages;
    bool closed = false;
    std::function<void()> wake;  // wakes the window's loop after each send, so the step runs in the next frame
};

class JobSender {
public:
    explicit JobSender(std::shared_ptr<JobQueue> queue) : m_queue(std::move(queue)) {}
    // False (and the step dropped unrun) once the receiving window run has ended.
    bool send(JobApply step) const;

private:
    std::shared_ptr<JobQueue> m_queue;
};

class JobReceiver {
public:
    JobReceiver();
    ~JobReceiver();
    JobReceiver(const JobReceiver&) = delete;
    JobReceiver& operator=(const JobReceiver&) = delete;
    JobSender sender() const { return JobSender(m_queue); }
    // Called (on the sending thread) after every step sent from now on.
    void set_wake(std::function<void()> wake);
    // The oldest step not yet taken.
    std::optional<JobApply> try_receive();

private:
    std::shared_ptr<JobQueue> m_queue;
};

// Runs `body` on a detached thread named `name`; false when no thread could be started (the job then
// sends nothing, and the caller clears the running flag it set).
bool start_job(std::string_view name, std::function<void()> body);

}  // namespace trv
