/*
 * Makes one portal call and suspends until answered() is emitted. call() owns the request object:
 * it listens on the predicted path and sends the message, and then either an error reply or the
 * Response signal reaches finish(), which stores the answer and emits answered(). When the
 * coroutine ends or is dropped, the request goes, and its watcher, a child, goes with it.
 */
#include "support/PortalRequest.h"

#include "support/async/AwaitSignal.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

#include <memory>

namespace tarvex {

const QString PortalRequest::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalRequest::path = QStringLiteral("/org/freedesktop/portal/desktop");

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

} // namespace

PortalRequest::PortalRequest(QDBusConnection bus) : m_bus(std::move(bus)) { }

QString PortalRequest::parentWindow(quintptr x11Window)
{
    return x11Window ? QStringLiteral("x11:") + QString::number(x11Window, 16) : QString();
}

void PortalRequest::listen(const QString &requestPath)
{
    if (requestPath == m_listening)
        return;
    // Only one path is listened on at a time, so the old connection has to go before m_listening,
    // which names it, is overwritten.
    if (!m_listening.isEmpty())
        m_bus.disconnect(service, m_listening, requestInterface, QStringLiteral("Response"), this,
                         SLOT(Response(uint, QVariantMap)));
    m_listening = requestPath;
    m_bus.connect(service, m_listening, requestInterface, QStringLiteral("Response"), this,
                  SLOT(Response(uint, QVariantMap)));
}

void PortalRequest::Response(uint response, const QVariantMap &results)
{
    finish(response == 0   ? Outcome::success
           : response == 1 ? Outcome::cancelled
                           : Outcome::failed,
           results);
}

void PortalRequest::finish(Outcome outcome, QVariantMap results)
{
    // The first outcome wins; anything arriving later leaves the stored answer alone and emits
    // nothing.
    if (m_done)
        return;
    m_done = true;
    m_answer = {outcome, std::move(results)};
    emit answered();
}

Task<PortalRequest::Answer> PortalRequest::call(QDBusConnection bus, QString interface,
                                                QString method, QVariantList arguments,
                                                QVariantMap options)
{
    // A default Answer is "unavailable", which the link opener takes as its cue to run a program
    // instead.
    if (!bus.isConnected())
        co_return Answer{};
    std::unique_ptr<PortalRequest> request(new PortalRequest(bus));
    // The portal names the request after the caller's unique name and this token.
    const QString token =
        QStringLiteral("tarvex") + QString::number(QRandomGenerator::global()->generate());
    // The unique name ":1.42" becomes "1_42", the form the portal uses in request paths.
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    request->listen(path + QStringLiteral("/request/") + sender + u'/' + token);
    options.insert(QStringLiteral("handle_token"), token);
    arguments << options;

    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    // A dialog waits for the user as long as the user likes.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, -1), request.get());
    PortalRequest *raw = request.get();
    // A successful reply is not the answer yet: it only names the request's path, which listen()
    // ignores when it matches the predicted one.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, raw, [raw, watcher] {
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError())
            raw->finish(Outcome::unavailable);
        else
            raw->listen(reply.value().path());
    });
    co_await awaitSignal(raw, &PortalRequest::answered);
    co_return request->m_answer;
}

} // namespace tarvex
