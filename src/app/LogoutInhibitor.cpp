/*
 * Turns the lesson's phase into at most one portal request at a time: phaseChanged decides,
 * inhibit asks asynchronously, and release closes the granted handle. m_asking covers the gap
 * between call and reply and m_handle the time after the grant, so together they tell whether a
 * new request is needed.
 */
#include "app/LogoutInhibitor.h"

#include "lesson/InterfaceLanguage.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/SessionPhase.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tarvex {

LogoutInhibitor::LogoutInhibitor(LiveCaptionSource &session, QDBusConnection bus,
                                 InterfaceLanguage language, QObject *parent)
    : QObject(parent), m_session(&session), m_bus(std::move(bus)), m_language(language)
{
    connect(&session, &LiveCaptionSource::phaseChanged, this, &LogoutInhibitor::phaseChanged);
    // The lesson may already be running when this object is built, and no signal would announce
    // that.
    phaseChanged();
}

LogoutInhibitor::~LogoutInhibitor()
{
    release();
}

bool LogoutInhibitor::lessonActive() const
{
    return m_session && m_session->phase() != SessionPhase::ready &&
           m_session->phase() != SessionPhase::ended;
}

void LogoutInhibitor::phaseChanged()
{
    // A change between two active phases keeps a held or pending inhibition. After an error reply
    // neither is set, so the next active phase asks again.
    if (!lessonActive())
        release();
    else if (!m_handle && !m_asking)
        inhibit();
}

void LogoutInhibitor::inhibit()
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, inhibitInterface,
                                                       QStringLiteral("Inhibit"));
    const QVariantMap options{
        {QStringLiteral("reason"),
         localized(m_language, QStringLiteral("课堂正在进行，请先结束课堂再注销。"))}};
    // No parent window: the application's windows have no portal handle of their own here.
    call << QString() << logoutFlag << options;
    m_asking = true;
    // Owned by this object, so destroying it also ends the wait for the reply.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                m_asking = false;
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                // Without a portal (or with one that refuses) the session simply is not held.
                if (reply.isError())
                    return;
                m_handle = reply.value();
                emit holdingChanged();
                // The lesson may have ended while the portal answered.
                if (!lessonActive())
                    release();
            });
}

void LogoutInhibitor::release()
{
    if (!m_handle)
        return;
    const QDBusMessage close = QDBusMessage::createMethodCall(
        portalService, m_handle->path(), requestInterface, QStringLiteral("Close"));
    // The reply is not awaited; the handle is dropped at once, so a repeated release returns
    // early.
    m_bus.asyncCall(close);
    m_handle.reset();
    emit holdingChanged();
}

} // namespace tarvex
