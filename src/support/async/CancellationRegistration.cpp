/*
 * Ties a handler's registration to a scope. For a job already cancelled, the handler runs inside
 * the constructor.
 */
#include "support/async/CancellationRegistration.h"

namespace tarvex::detail {

CancellationRegistration::CancellationRegistration(Job *job, std::function<void()> handler)
    : m_job(job), m_id(job->addCancellationHandler(std::move(handler)))
{ }

CancellationRegistration::~CancellationRegistration()
{
    if (m_job)
        m_job->removeCancellationHandler(m_id);
}

} // namespace tarvex::detail
