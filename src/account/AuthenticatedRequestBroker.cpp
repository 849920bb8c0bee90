#include "account/AuthenticatedRequestBroker.h"

#include "account/AuthenticatedEndpoints.h"
#include "account/DesktopAuthFailure.h"
#include "account/TokenRefresh.h"
#include "support/StrictJson.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"

#include <QJsonObject>

#include <algorithm>

namespace tarvex {

namespace {

// The failure code a reply names: its "error" member when that is a string, else its "code". The
// reply is read by the strict reader like every other: a body that another reader could see as
// another document (a byte-order mark, a member named twice, a lone surrogate, "1.") names no
// code, and a code is taken exactly as written, so a U+FEFF in front makes it another code.
std::optional<QString> replyCode(const QByteArray &body)
{
    QJsonObject object;
    try {
        object = StrictJson::parseObject(body);
    } catch (const StrictJsonError &) {
        return std::nullopt;
    }
    if (object.value(QLatin1String("error")).isString())
        return object.value(QLatin1String("error")).toString();
    if (object.value(QLatin1String("code")).isString())
        return object.value(QLatin1String("code")).toString();
    return std::nullopt;
}

} // namespace

AuthenticatedRequestBroker::AuthenticatedRequestBroker(std::shared_ptr<DesktopAuthServing> api,
                                                       QUrl origin, TokenRefresh &refresh,
                                                       std::function<bool()> mayAct,
                                                       const AsyncScope &jobs,
                                                       const AsyncScope &operation,
                                                       const AsyncScope &account, QObject *parent)
    : QObject(parent), m_api(std::move(api)), m_origin(std::move(origin)), m_refresh(refresh),
      m_mayAct(std::move(mayAct)), m_jobs(jobs), m_operation(operation), m_account(account),
      m_recordReplyLimit(AuthenticatedEndpoints::unknownRecordReplyLimit)
{ }

void AuthenticatedRequestBroker::setRecordSnapshotLimit(qint64 snapshotBytes)
{
    // The service's word lifts the cap on a reply held in memory; a huge announcement must not
    // lift it without bound, nor overflow the sum.
    m_recordReplyLimit =
        std::clamp<qint64>(snapshotBytes, 0, AuthenticatedEndpoints::maximumRecordSnapshotBytes) +
        AuthenticatedEndpoints::recordEnvelopeRoom;
}

Task<HttpsReply> AuthenticatedRequestBroker::send(HttpsRequest request)
{
    if (request.method.isEmpty())
        request.method = "GET";
    const std::optional<qint64> limit = AuthenticatedEndpoints::replyLimit(
        request.url, request.method, m_origin, m_recordReplyLimit);
    if (!limit || !m_mayAct())
        throw DesktopAuthFailure::authRequired();
    request.replyLimit = *limit;

    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    Task<Outcome<HttpsReply>> sending = attempt(sendFor(std::move(request), m_account.stamp()));
    Outcome<HttpsReply> sent = co_await std::move(sending);
    if (sent.failed() && alive.isCurrent() && operation.isCurrent()) {
        // A failure of a former sign-in never ends the one that replaced it.
        const std::optional<DesktopAuthFailure> failure = errorAs<DesktopAuthFailure>(sent.error());
        if (failure && failure->requiresLogin())
            emit signInWithdrawn(sent.error());
    }
    co_return sent.take();
}

Task<HttpsReply> AuthenticatedRequestBroker::sendFor(HttpsRequest request,
                                                     AsyncScope::Stamp account)
{
    const std::optional<AccountAccess> &access = m_refresh.access();
    if (!m_refresh.isFresh())
        co_await m_refresh.refresh();
    // The account a request was made for, still signed in: otherwise its reply is dropped.
    const auto stillWanted = [&] { return account.isCurrent() && m_mayAct(); };
    for (bool mayRetry = true;; mayRetry = false) {
        if (!stillWanted() || !access)
            throw CancellationError();
        HttpsRequest outgoing = request;
        outgoing.headers.removeIf([](const QPair<QByteArray, QByteArray> &header) {
            const QByteArray name = header.first.toLower();
            return name == "authorization" || name == "cookie" || name == "origin" ||
                   name == "accept";
        });
        outgoing.headers.emplaceBack("Authorization", "Bearer " + access->token.toUtf8());
        outgoing.headers.emplaceBack("Accept", "application/json");
        Task<HttpsReply> sending = m_api->authenticated(std::move(outgoing));
        HttpsReply reply = co_await std::move(sending);
        if (!stillWanted())
            throw CancellationError();
        const std::optional<QString> code = replyCode(reply.body);
        if (code && DesktopAuthFailure::isRevocationCode(*code))
            throw DesktopAuthFailure(*code, reply.status);
        if (reply.status != 401)
            co_return reply;
        if (!mayRetry)
            throw DesktopAuthFailure::authRequired();
        co_await m_refresh.refresh();
    }
}

} // namespace tarvex
