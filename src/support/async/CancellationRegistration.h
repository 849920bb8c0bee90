#pragma once

#include "support/async/Job.h"

namespace tarvex::detail {

// Keeps a cancellation handler registered with a job for the lifetime of this object.
class CancellationRegistration
{
public:
    CancellationRegistration() = default;
    CancellationRegistration(Job *job, std::function<void()> handler);
    ~CancellationRegistration();

    CancellationRegistration(const CancellationRegistration &) = delete;
    CancellationRegistration &operator=(const CancellationRegistration &) = delete;

private:
    Job *m_job = nullptr;
    Job::HandlerId m_id = 0;
};

} // namespace tarvex::detail
