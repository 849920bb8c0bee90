#pragma once

#include "support/async/CancellationError.h"
#include "support/async/Job.h"
#include "support/async/PromiseBase.h"
#include "support/async/Suspension.h"

#include <coroutine>
#include <memory>
#include <utility>

namespace tarvex::detail {

// Suspends the awaiting coroutine until arm's event calls Suspension::resume(), or until its
// job is cancelled, which throws CancellationError at once. arm(suspension) is called after the
// suspension is in place (not at all when the job is already cancelled); it may resume at once.
// An event that came first does not save a job cancelled before it resumes: it throws too.
template <class Arm>
class Wait
{
public:
    explicit Wait(Arm arm) : m_arm(std::move(arm)) { }

    bool await_ready() const noexcept { return false; }

    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> handle)
    {
        const PromiseBase &promise = handle.promise();
        m_promise = &promise;
        m_job = promise.job;
        promise.noteSuspension();
        m_suspension = std::make_shared<Suspension>(promise.executor, handle);
        m_handlerId =
            m_job->addCancellationHandler([suspension = m_suspension] { suspension->cancel(); });
        if (!m_suspension->isDone())
            m_arm(m_suspension);
    }

    void await_resume()
    {
        m_job->removeCancellationHandler(m_handlerId);
        if (m_suspension->wasCancelled() || m_promise->cancelledAtResumption())
            throw CancellationError();
    }

private:
    Arm m_arm;
    const PromiseBase *m_promise = nullptr;
    Job *m_job = nullptr;
    Job::HandlerId m_handlerId = 0;
    std::shared_ptr<Suspension> m_suspension;
};

} // namespace tarvex::detail
