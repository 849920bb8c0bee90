/*
 * Reads sources and the default source through one cached connection, which connection() replaces
 * when it is no longer connected. The change handler is kept here as well, so that it can be
 * installed again on each new connection.
 */
#include "audio/PulseSourceDirectory.h"

namespace tarvex {

PulseSourceDirectory::PulseSourceDirectory(std::chrono::milliseconds timeout) : m_timeout(timeout)
{ }

// Returns null when connecting fails. The pointer is borrowed from m_context and is valid until a
// later call replaces that.
PulseContext *PulseSourceDirectory::connection()
{
    if (m_context && m_context->isConnected())
        return m_context.get();
    m_context = PulseContext::connect(m_timeout);
    if (m_context && m_handler)
        m_context->setChangeHandler(m_handler);
    return m_context.get();
}

std::optional<std::vector<PulseContext::Source>> PulseSourceDirectory::sources()
{
    PulseContext *context = connection();
    return context ? context->sources() : std::nullopt;
}

std::optional<QString> PulseSourceDirectory::defaultSourceName()
{
    PulseContext *context = connection();
    if (!context)
        return std::nullopt;
    const auto info = context->serverInfo();
    if (!info || info->defaultSourceName.isEmpty())
        return std::nullopt;
    return info->defaultSourceName;
}

void PulseSourceDirectory::setChangeHandler(std::function<void()> handler)
{
    m_handler = std::move(handler);
    // Stopping the handler never connects anew just to tell a server that nobody listens.
    PulseContext *context = m_handler ? connection() : m_context.get();
    if (context)
        context->setChangeHandler(m_handler);
}

} // namespace tarvex
