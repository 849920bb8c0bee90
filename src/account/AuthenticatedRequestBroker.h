#pragma once

#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QtGlobal>

#include <exception>

namespace tarvex {

class AccountController;

// The one way a request reaches the service on the account's behalf (the classroom and cloud
// clients use it through the account controller): only to the allowed endpoints, with a fresh
// bearer token, with the reply capped in size, and with one refresh and resend after a 401.
class AuthenticatedRequestBroker
{
public:
    explicit AuthenticatedRequestBroker(AccountController &owner);

    // See AccountController::authenticatedRequest.
    Task<HttpsReply> send(HttpsRequest request);

    qint64 recordReplyLimit() const { return m_recordReplyLimit; }
    // See AccountController::setRecordSnapshotLimit.
    void setRecordSnapshotLimit(qint64 snapshotBytes);

private:
    // The broker's ending for a failure: ends the sign-in when the failure says so.
    void failed(const AsyncScope::Stamp &operation, std::exception_ptr failure);
    // The exchange for the account of `account`: a fresh token, the request, and one refresh and
    // resend after a 401.
    Task<HttpsReply> sendFor(HttpsRequest request, AsyncScope::Stamp account);

    AccountController &m_owner;
    qint64 m_recordReplyLimit;
};

} // namespace tarvex
