#pragma once

#include "captions/SonioxCredential.h"
#include "support/async/Task.h"

#include <QUuid>

namespace tarvex {

// Where a caption connection gets its one-time credential. A refusal is thrown as a
// SonioxFailure, or as a SonioxControlWait when the service asks the client to wait.
class SonioxCredentialProviding
{
public:
    virtual ~SonioxCredentialProviding() = default;

    // Asked once per opening, with the lesson's session and the stream request's generation.
    virtual Task<SonioxCredential> credential(QUuid lessonID, QUuid requestID) = 0;
};

} // namespace tarvex
