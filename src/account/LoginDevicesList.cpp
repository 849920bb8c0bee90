#include "account/LoginDevicesList.h"

#include "account/AccountController.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "account/DesktopLoginDevicesEnvelope.h"
#include "support/async/Attempt.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace tarvex {

LoginDevicesList::LoginDevicesList(AccountController &owner) : m_owner(owner) { }

void LoginDevicesList::clear()
{
    m_owner.assign(m_devices, std::nullopt);
}

Task<void> LoginDevicesList::load()
{
    if (!m_owner.m_identity || m_busy)
        co_return;
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    const AsyncScope::Stamp account = m_owner.m_account.stamp();
    m_owner.assign(m_busy, true);
    HttpsRequest request;
    request.url = m_owner.serviceUrl(QStringLiteral("/api/v1/login-devices"));
    request.timeout = 60;
    Task<Outcome<HttpsReply>> sending = attempt(m_owner.authenticatedRequest(std::move(request)));
    const Outcome<HttpsReply> sent = co_await std::move(sending);
    if (!alive.isCurrent())
        co_return;
    // Every failure, the broker's included, becomes the notice below.
    const Outcome<DesktopLoginDevicesEnvelope> envelope = attemptNow([&] {
        const HttpsReply &reply = sent.get();
        if (reply.status != 200)
            throw DesktopAuthFailure(QStringLiteral("AUTH_UNAVAILABLE"), reply.status);
        return DesktopAuthDocument::read<DesktopLoginDevicesEnvelope>(reply.body);
    });
    bool failed = envelope.failed();
    if (!failed) {
        if (!account.isCurrent() || !m_owner.m_identity) {
            m_owner.assign(m_busy, false);
            co_return;
        }
        const DesktopLoginDevices &list = envelope.value().data;
        failed = list.maxActiveClients != 2 || list.activeCount < 0 || list.activeCount > 2 ||
                 list.clients.size() > 100;
        if (!failed)
            m_owner.assign(m_devices, std::optional(list));
    }
    if (failed && operation.isCurrent() && m_owner.m_phase != AccountController::Phase::revoked)
        m_owner.assign(m_owner.m_noticeKey, QStringLiteral("暂时无法获取登录客户端，请重试。"));
    m_owner.assign(m_busy, false);
}

Task<void> LoginDevicesList::revoke(DesktopLoginDevices::Client client)
{
    if (!client.canRevoke || m_busy)
        co_return;
    if (client.isCurrent) {
        co_await m_owner.logout();
        co_return;
    }
    const AsyncScope::Stamp alive = m_owner.m_jobs.stamp();
    const AsyncScope::Stamp operation = m_owner.m_operation.stamp();
    const AsyncScope::Stamp account = m_owner.m_account.stamp();
    HttpsRequest request;
    request.method = "POST";
    request.url = m_owner.serviceUrl(QStringLiteral("/api/v1/login-devices/revoke"));
    request.timeout = 60;
    request.headers.emplaceBack("Content-Type", "application/json");
    request.body = QJsonDocument(QJsonObject{{QStringLiteral("clientId"), client.id}})
                       .toJson(QJsonDocument::Compact);
    Task<Outcome<HttpsReply>> sending = attempt(m_owner.authenticatedRequest(std::move(request)));
    const Outcome<HttpsReply> sent = co_await std::move(sending);
    if (!alive.isCurrent())
        co_return;
    if (!sent.failed() && !account.isCurrent())
        co_return;
    // Every failure, the broker's included, becomes the notice.
    if (sent.failed() || sent.value().status < 200 || sent.value().status > 299) {
        if (operation.isCurrent() && m_owner.m_phase != AccountController::Phase::revoked)
            m_owner.assign(m_owner.m_noticeKey, QStringLiteral("退出客户端失败，请重试。"));
        co_return;
    }
    co_await load();
}

} // namespace tarvex
