#pragma once

#include "support/async/AsyncScope.h"
#include "support/async/Task.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarvex {

class AppState;
class Clock;

// Decides whether the application may quit, and keeps sign-in callback addresses that arrive
// before the composition root exists. Quitting never silently drops a running lesson: an update
// installation that cannot be given up refuses the quit; during a lesson the user is asked
// (`AppState::quitRequested` puts up the alert, whose buttons call continueLesson() and
// endAndQuit()), and the lesson is ended and its record saved first; every accepted quit waits
// for the changes of the records that the user asked for (a rename, a deletion, a course choice,
// a cloud change) to be carried out and shuts the audio input down before the application ends.
//
// A deferred answer ("later") reaches the quit coordinator exactly once through
// `replyToTerminate`. Main thread only; the waits sleep on the injected clock.
class TarvexAppDelegate : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the composition root")
    Q_PROPERTY(QString quitAlertTitle READ quitAlertTitle CONSTANT)
    Q_PROPERTY(QString quitAlertMessage READ quitAlertMessage NOTIFY quitAlertMessageChanged)

public:
    enum class TerminateReply { now, cancel, later };
    Q_ENUM(TerminateReply)

    // How often a quit road looks whether the lesson has finished ending, or the records'
    // changes have been carried out, in seconds.
    static constexpr double endingPollInterval = 0.03;

    // `clock` must outlive the delegate.
    explicit TarvexAppDelegate(Clock &clock, QObject *parent = nullptr);
    ~TarvexAppDelegate() override;

    AppState *state() const { return m_state; }
    // Hands over a sign-in callback address that arrived before the root existed.
    void setState(AppState *state);
    const std::optional<QUrl> &pendingLoginURL() const { return m_pendingLoginURL; }

    // Addresses the desktop opened with the application (a second launch, the browser's
    // sign-in callback): the first goes to the account controller and shows the account screen.
    void openURLs(const QList<QUrl> &urls);
    // The application was launched again or its tray icon clicked with the window hidden: brings
    // a registered main window forward and returns false; true when there is none to show.
    bool shouldHandleReopen();

    // Asked before every quit. After `later`, exactly one answer follows through
    // replyToTerminate (true: quit now; false: keep running).
    TerminateReply applicationShouldTerminate();
    std::function<void(bool)> replyToTerminate;

    // The quit alert: its title and the message for whether the lesson keeps its text (keys of
    // the interface language's table), and its two answers.
    QString quitAlertTitle() const;
    QString quitAlertMessage() const;
    Q_INVOKABLE void continueLesson();
    Q_INVOKABLE void endAndQuit();

    // Ends a running lesson (or retries its failed save), waits while it is ending, then shuts
    // down; true when the lesson's text is saved or there was nothing to save, false when the
    // save failed (and nothing is shut down). No upper bound on the waits: the caller bounds
    // them if it must.
    static Task<bool> endLessonAndShutDown(QPointer<AppState> state, Clock &clock);
    // Waits until no change of the records that the user asked for is being carried out, then
    // shuts the audio input down.
    static Task<void> shutDown(QPointer<AppState> state, Clock &clock);

signals:
    void quitAlertMessageChanged();
    // A quit that did not come from the user (the updater's install), for the quit coordinator.
    void terminationRequested();

private:
    void reply(bool terminate);
    void bringMainWindowForward() const;

    QPointer<AppState> m_state;
    std::optional<QUrl> m_pendingLoginURL;
    Clock &m_clock;
    // The quits under way; never advanced, so they end only with the delegate.
    AsyncScope m_jobs;
};

} // namespace tarvex
