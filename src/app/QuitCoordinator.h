#pragma once

#include "support/async/AsyncScope.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QSessionManager;
class QSocketNotifier;

namespace tarvex {

class Clock;
class TarvexAppDelegate;

// The one road out of the application. Every way of quitting comes here: the tray's and the
// window's Quit, Ctrl+Q and the updater's install ask the delegate and follow its answer; a
// termination signal (SIGTERM, SIGINT) and the end of the desktop session ask nobody, as there
// is nobody to answer: they end a running lesson, save its record, let the changes of the
// records asked for finish, shut the audio down and exit, or exit after `unattendedLimit`
// seconds, whichever comes first (the record was saved as the lesson went, so at most its last
// unconfirmed seconds are lost, and the next start marks the record interrupted; whatever was
// handed to the record store by then is still carried out before the store ends). Closing the
// last window never quits. Main thread only.
class QuitCoordinator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool quitting READ quitting NOTIFY quittingChanged)

public:
    static constexpr double unattendedLimit = 25;

    // `exit` ends the application with a status (QCoreApplication::exit by default); `clock`
    // times the unattended limit and must outlive the coordinator.
    QuitCoordinator(TarvexAppDelegate &delegate, Clock &clock, std::function<void(int)> exit = {},
                    QObject *parent = nullptr);
    ~QuitCoordinator() override;

    // Whether a quit is decided and under way (or an answer is awaited).
    bool quitting() const { return m_awaitingReply || m_unattended; }

    // A quit the user asked for.
    Q_INVOKABLE void requestQuit();
    // Turns SIGTERM and SIGINT into unattended quits. The handler only writes to a pipe that the
    // main loop watches; all work happens there.
    void watchTerminationSignals();
    // Follows the desktop session's end (QGuiApplication::commitDataRequest).
    void watchSessionEnd();
    // The desktop session is ending: lets it go on when nothing needs finishing, else cancels
    // the logout and runs the unattended road.
    void commitData(QSessionManager &manager);
    // Ends what runs and exits without asking anyone.
    void terminateUnattended();

signals:
    void quittingChanged();

private:
    void reply(bool terminate);
    void exitNow();
    void signalArrived();

    TarvexAppDelegate &m_delegate;
    Clock &m_clock;
    std::function<void(int)> m_exit;
    bool m_awaitingReply = false;
    bool m_unattended = false;
    bool m_exited = false;
    QSocketNotifier *m_signalNotifier = nullptr;
    // The unattended quit's road and its time limit: the exit ends both.
    AsyncScope m_quitting;
};

} // namespace tarvex
