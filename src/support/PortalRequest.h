#pragma once

#include "support/async/Task.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace tarvex {

// One call of an XDG desktop portal method that answers later through a Request object (the
// file chooser, the link opener): the Response signal of the request is listened for on the path
// the portal will use before the call is made, so an answer that comes back at once is not
// missed, and on the path the portal returns when it differs (older portals). Main thread.
class PortalRequest : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        // No portal took the request: none runs, or it refused the call itself.
        unavailable,
        success,
        cancelled,
        failed,
    };
    struct Answer
    {
        Outcome outcome = Outcome::unavailable;
        QVariantMap results;
    };

    static const QString service;
    static const QString path;

    // Calls `method` of `interface` with `arguments` followed by `options` (with this request's
    // handle token added) and waits for the portal's answer; cancelling the job stops waiting.
    static Task<Answer> call(QDBusConnection bus, QString interface, QString method,
                             QVariantList arguments, QVariantMap options);

    // "x11:<window id>" for a window of the X11 platform, which the portal places its dialog
    // over; empty otherwise.
    static QString parentWindow(quintptr x11Window);

signals:
    void answered();

private slots:
    void Response(uint response, const QVariantMap &results);

private:
    explicit PortalRequest(QDBusConnection bus);
    void listen(const QString &requestPath);
    void finish(Outcome outcome, QVariantMap results = {});

    QDBusConnection m_bus;
    QString m_listening;
    bool m_done = false;
    Answer m_answer;
};

} // namespace tarvex
