/*
 * Answers each question by opening a fresh connection, which is released when the call returns. A
 * failed connection or lookup counts as a no.
 */
#include "audio/PulseServerAccess.h"

#include "audio/PulseContext.h"

namespace tarvex {

PulseServerAccess::PulseServerAccess(std::chrono::milliseconds timeout) : m_timeout(timeout) { }

bool PulseServerAccess::acceptsClient()
{
    return PulseContext::connect(m_timeout) != nullptr;
}

bool PulseServerAccess::canRecordDefaultOutput()
{
    const auto context = PulseContext::connect(m_timeout);
    if (!context)
        return false;
    const auto server = context->serverInfo();
    if (!server || server->defaultSinkName.isEmpty())
        return false;
    // Finding the monitor's name is not enough; the server must also describe it as a source.
    const auto monitor = context->sinkMonitor(server->defaultSinkName);
    return monitor && context->source(*monitor).has_value();
}

} // namespace tarvex
