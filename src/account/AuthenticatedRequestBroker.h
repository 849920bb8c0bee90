#pragma once

#include "account/DesktopAuthServing.h"
#include "support/HttpsReply.h"
#include "support/HttpsRequest.h"
#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QObject>
#include <QUrl>
#include <QtGlobal>

#include <exception>
#include <functional>
#include <memory>

namespace tarvex {

class TokenRefresh;

// The one way a request reaches the service on the account's behalf (the classroom and cloud
// clients use it through the account controller): only to the allowed endpoints, with a fresh
// bearer token, with the reply capped in size, and with one refresh and resend after a 401.
// `mayAct` tells whether the account may act now (signed in here and not blocked); a request is
// dropped when it stops, or when the account of `account` changes under it.
class AuthenticatedRequestBroker : public QObject
{
    Q_OBJECT

public:
    AuthenticatedRequestBroker(std::shared_ptr<DesktopAuthServing> api, QUrl origin,
                               TokenRefresh &refresh, std::function<bool()> mayAct,
                               const AsyncScope &jobs, const AsyncScope &operation,
                               const AsyncScope &account, QObject *parent = nullptr);

    // See AccountController::authenticatedRequest.
    Task<HttpsReply> send(HttpsRequest request);

    qint64 recordReplyLimit() const { return m_recordReplyLimit; }
    // See AccountController::setRecordSnapshotLimit.
    void setRecordSnapshotLimit(qint64 snapshotBytes);

signals:
    // The service ended this computer's sign-in (a revocation, or a sign-in that is required
    // again) while the operation the request began in was still running.
    void signInWithdrawn(std::exception_ptr failure);

private:
    // The exchange for the account of `account`: a fresh token, the request, and one refresh and
    // resend after a 401.
    Task<HttpsReply> sendFor(HttpsRequest request, AsyncScope::Stamp account);

    const std::shared_ptr<DesktopAuthServing> m_api;
    const QUrl m_origin;
    TokenRefresh &m_refresh;
    const std::function<bool()> m_mayAct;
    const AsyncScope &m_jobs;
    const AsyncScope &m_operation;
    const AsyncScope &m_account;
    qint64 m_recordReplyLimit;
};

} // namespace tarvex
