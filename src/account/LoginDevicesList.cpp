/*
 * Fetches the login clients and signs one out, sending both requests through the broker and
 * reporting failures as notices. Each request takes its stamps before it is sent and compares them
 * when the reply arrives, so the answer is judged against the account and operation it began in. A
 * successful revoke does not edit the list itself but runs load() again, so the service's answer
 * is what gets held.
 */
#include "account/LoginDevicesList.h"

#include "account/AuthenticatedRequestBroker.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopLoginDevicesEnvelope.h"
#include "support/async/Attempt.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarvex {

LoginDevicesList::LoginDevicesList(AuthenticatedRequestBroker &broker, QUrl origin,
                                   std::function<bool()> hasIdentity, const AsyncScope &jobs,
                                   const AsyncScope &operation, const AsyncScope &account,
                                   QObject *parent)
    : QObject(parent), m_broker(broker), m_origin(std::move(origin)),
      m_hasIdentity(std::move(hasIdentity)), m_jobs(jobs), m_operation(operation),
      m_account(account)
{ }

void LoginDevicesList::clear()
{
    // No value, rather than an empty list, stands for "nothing loaded".
    assign(m_devices, std::nullopt);
}

QUrl LoginDevicesList::serviceUrl(const QString &path) const
{
    // Works on a copy; setPath() replaces any path the origin has instead of appending to it.
    QUrl url = m_origin;
    url.setPath(path);
    return url;
}

Task<void> LoginDevicesList::load()
{
    // A call during a running load finishes at once and does not wait for that load's result.
    if (!m_hasIdentity() || m_busy)
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    const AsyncScope::Stamp account = m_account.stamp();
    assign(m_busy, true);
    // However the load ends, its caller giving up included, it no longer runs.
    const AsyncScope::Guard busy = m_jobs.lowerOnExit([this] { assign(m_busy, false); });
    HttpsRequest request;
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices"));
    request.timeout = 60;
    Task<Outcome<HttpsReply>> sending = attempt(m_broker.send(std::move(request)));
    const Outcome<HttpsReply> sent = co_await std::move(sending);
    if (!alive.isCurrent())
        co_return;
    // Every failure, the broker's included, becomes the notice below.
    const Outcome<DesktopLoginDevicesEnvelope> envelope = attemptNow([&] {
        // Read inside attemptNow so that a failed send, a status other than 200 and an unreadable
        // body all end up in `envelope`.
        const HttpsReply &reply = sent.get();
        if (reply.status != 200)
            throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), reply.status);
        return DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(reply.body);
    });
    bool refused = envelope.failed();
    if (!refused) {
        // Neither list nor notice follows when the account has changed or its identity is gone.
        if (!account.isCurrent() || !m_hasIdentity())
            co_return;
        const DesktopLoginDevices &list = envelope.value().data;
        // The reply must state a limit of exactly 2. An activeCount of 2 with 100 clients passes;
        // 3 active or 101 clients is refused, and the list held before stays.
        refused = list.maxActiveClients != 2 || list.activeCount < 0 || list.activeCount > 2 ||
                  list.clients.size() > 100;
        if (!refused)
            assign(m_devices, std::optional(list));
    }
    if (refused && operation.isCurrent())
        emit failed(QStringLiteral("暂时无法获取登录客户端，请重试。"));
}

Task<void> LoginDevicesList::revoke(DesktopLoginDevices::Client client)
{
    // `client` is taken by value, so it stays valid across the wait even if the list it came from
    // is replaced.
    if (!client.canRevoke || m_busy)
        co_return;
    const AsyncScope::Stamp alive = m_jobs.stamp();
    const AsyncScope::Stamp operation = m_operation.stamp();
    const AsyncScope::Stamp account = m_account.stamp();
    HttpsRequest request;
    request.method = "POST";
    request.url = serviceUrl(QStringLiteral("/api/v1/login-devices/revoke"));
    request.timeout = 60;
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("clientId"), client.id}})
                       .toJson(QJsonDocument::Compact);
    Task<Outcome<HttpsReply>> sending = attempt(m_broker.send(std::move(request)));
    const Outcome<HttpsReply> sent = co_await std::move(sending);
    // A reply for a former account is dropped, but a failed send goes on to the notice, which
    // depends on the operation alone.
    if (!alive.isCurrent() || (!sent.failed() && !account.isCurrent()))
        co_return;
    // Every failure, the broker's included, becomes the notice.
    if (sent.failed() || sent.value().status < 200 || sent.value().status > 299) {
        if (operation.isCurrent())
            emit failed(QStringLiteral("退出客户端失败，请重试。"));
        co_return;
    }
    // Takes stamps of its own and, if it fails, shows the loading notice rather than the revoke
    // one.
    co_await load();
}

} // namespace tarvex
