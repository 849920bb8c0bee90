#pragma once

#include "captions/SonioxCredentialProviding.h"

#include <QUuid>

#include <mutex>
#include <optional>

namespace tarvex {

// Hands one issued speech credential to the one connection it was issued for: only to a request
// with that connection's lesson and generation, and only once. Callable from any thread.
class IssuedCredential final : public SonioxCredentialProviding
{
public:
    IssuedCredential(SonioxCredential grant, QUuid lesson, QUuid generation);

    // The credential, the first time it is asked for with the right lesson and generation; every
    // other request throws SonioxFailure::invalidCredential and leaves it in place.
    Task<SonioxCredential> credential(QUuid lessonID, QUuid requestID) override;

private:
    // Taking the grant is one step under the lock, so two requests can never both receive it.
    std::optional<SonioxCredential> take(QUuid lessonID, QUuid requestID);

    std::mutex m_mutex;
    std::optional<SonioxCredential> m_grant;
    const QUuid m_lesson;
    const QUuid m_generation;
};

} // namespace tarvex
