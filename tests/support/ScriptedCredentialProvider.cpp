/*
 * Notes each request, waits for the scripted answer and then returns a copy of the credential, so
 * the same one serves later requests.
 */
#include "support/ScriptedCredentialProvider.h"

#include "captions/SonioxFailure.h"
#include "support/async/CancellationError.h"

namespace tarvex {

ScriptedCredentialProvider::ScriptedCredentialProvider(std::optional<SonioxCredential> credential)
    : issued(std::move(credential))
{
    operation.endOnCancellation(std::make_exception_ptr(CancellationError()));
}

Task<SonioxCredential> ScriptedCredentialProvider::credential(QUuid lessonID, QUuid requestID)
{
    requests.append({lessonID, requestID});
    co_await operation.call();
    // Read after the wait, so a test can change the credential while a request is held.
    if (!issued)
        throw SonioxFailure(SonioxFailure::invalidCredential);
    co_return *issued;
}

} // namespace tarvex
