/*
 * Keeps one grant under a mutex and gives it up to the first request whose two ids both match.
 */
#include "classroom/IssuedCredential.h"

#include "captions/SonioxFailure.h"

#include <utility>

namespace tarvex {

IssuedCredential::IssuedCredential(SonioxCredential grant, QUuid lesson, QUuid generation)
    : m_grant(std::move(grant)), m_lesson(lesson), m_generation(generation)
{ }

std::optional<SonioxCredential> IssuedCredential::take(QUuid lessonID, QUuid requestID)
{
    const std::lock_guard lock(m_mutex);
    if (lessonID != m_lesson || requestID != m_generation || !m_grant)
        return std::nullopt;
    // The exchange empties the optional; merely moving from it would leave it engaged, and a
    // second request would receive a moved-from credential.
    return std::exchange(m_grant, std::nullopt);
}

Task<SonioxCredential> IssuedCredential::credential(QUuid lessonID, QUuid requestID)
{
    std::optional<SonioxCredential> grant = take(lessonID, requestID);
    if (!grant)
        throw SonioxFailure(SonioxFailure::invalidCredential);
    co_return std::move(*grant);
}

} // namespace tarvex
