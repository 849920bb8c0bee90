#pragma once

#include "captions/SonioxCredential.h"
#include "captions/SonioxPolicy.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvex::test {

// The key inside every test credential.
inline const QString testSonioxKey = QStringLiteral("sk_test-0123456789ABCDEF");

// A valid grant (the "data" object of an issue reply) for `classroom`, as compact JSON; see
// testSonioxCredential for what it allows.
QByteArray testSonioxGrant(
    const QString &classroom = QStringLiteral("room-1"), qint64 maxDurationSeconds = 3600,
    const QString &endpoint = QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket"));

// A credential accepted from a valid grant: the key is good for 60 s of the monotonic clock from
// `receivedAt` and allows a stream of `maxDurationSeconds`. `endpoint` must be one of
// `allowedEndpoints` (a local peer's address, for instance).
SonioxCredential testSonioxCredential(
    qint64 maxDurationSeconds = 3600, double receivedAt = 0,
    const QString &endpoint = QStringLiteral("wss://stt-rt.soniox.com/transcribe-websocket"),
    const QStringList &allowedEndpoints = SonioxPolicy::allowedEndpoints());

} // namespace tarvex::test
