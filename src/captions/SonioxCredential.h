#pragma once

#include "captions/SonioxPolicy.h"
#include "support/Date.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

class QDebug;

namespace tarvex {

struct LessonConfiguration;

// The one-time speech-service credential the service issues for exactly one connection. It is
// made only from the service's grant, and only when every rule of the grant holds. Its key never
// leaves it except inside the start message and the Authorization header of the WebSocket
// upgrade: every text form of a credential is "SonioxCredential(redacted)".
class SonioxCredential
{
public:
    static constexpr qsizetype maxGrantBytes = 16384;

    // Reads the grant (the `data` object of the service's reply) issued for `classroomID`.
    // `receivedAt` is the monotonic instant taken just before the issue request went out; the
    // credential pairs it with the service's clock. Throws SonioxFailure::invalidCredential for
    // every broken rule, without saying which. `allowedEndpoints` admits a test's local peer.
    SonioxCredential(const QByteArray &productionData, const QString &classroomID,
                     double receivedAt,
                     const QStringList &allowedEndpoints = SonioxPolicy::allowedEndpoints());

    // The client's own identity of the connection, fresh for every credential.
    QUuid connectionID() const { return m_connectionID; }
    // The service's identifier of the connection.
    QString serverConnectionID() const { return m_serverConnectionID; }
    // The service's clock at issue, and the monotonic instant that goes with it.
    Date serverClock() const { return m_serverClock; }
    double receivedAt() const { return m_receivedAt; }
    Date expiresAt() const { return m_expiresAt; }
    QUrl endpoint() const { return m_endpoint; }
    QString model() const { return m_model; }
    // Longest allowed stream, in seconds (1 to 7200).
    qint64 maxDuration() const { return m_maxDuration; }

    // The start message for a lesson, as compact JSON text. `monotonicNow` is the present on the
    // same monotonic clock as `receivedAt`: the key's expiry is judged on the service's clock
    // carried forward by it, never on the local wall clock. Throws SonioxFailure::
    // expiredCredential (checked first) or unsupportedLanguage.
    QString configuration(const LessonConfiguration &lesson, double monotonicNow) const;
    // "Bearer " and the key: the Authorization header of the WebSocket upgrade. A secret.
    QByteArray upgradeAuthorization() const;

    QString description() const;
    QString debugDescription() const;

private:
    QUuid m_connectionID;
    QString m_serverConnectionID;
    Date m_serverClock;
    double m_receivedAt = 0;
    QString m_secret;
    Date m_expiresAt;
    QUrl m_endpoint;
    QString m_model;
    qint64 m_maxDuration = 0;
};

QDebug operator<<(QDebug debug, const SonioxCredential &credential);

} // namespace tarvex
