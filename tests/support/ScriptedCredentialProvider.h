#pragma once

#include "captions/SonioxCredential.h"
#include "captions/SonioxCredentialProviding.h"
#include "support/ScriptedOperation.h"

#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace tarvex {

// A credential provider that hands out the credential the test gives it, every time it is asked,
// and records who asked. Its operation can hold the answer or fail it (a SonioxFailure, a
// SonioxControlWait, anything); a held answer ends when the caller is cancelled.
class ScriptedCredentialProvider : public SonioxCredentialProviding
{
public:
    explicit ScriptedCredentialProvider(std::optional<SonioxCredential> credential = std::nullopt);

    ScriptedOperation operation;
    // What is handed out; none refuses with invalidCredential.
    std::optional<SonioxCredential> issued;
    // (lessonID, requestID) of every request.
    QList<std::pair<QUuid, QUuid>> requests;

    Task<SonioxCredential> credential(QUuid lessonID, QUuid requestID) override;
};

} // namespace tarvex
