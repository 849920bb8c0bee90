#include "app/TarvexAppDelegate.h"

#include "account/AccountController.h"
#include "app/AppState.h"
#include "app/MainWindowPresenter.h"
#include "audio/AudioInputController.h"
#include "lesson/SessionCoordinator.h"
#include "lesson/SessionPhase.h"
#include "library/RecordsController.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "updates/UpdateController.h"

namespace tarvex {

TarvexAppDelegate::TarvexAppDelegate(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_jobs(mainExecutor())
{ }

TarvexAppDelegate::~TarvexAppDelegate() = default;

void TarvexAppDelegate::setState(AppState *state)
{
    if (m_state)
        disconnect(m_state, nullptr, this, nullptr);
    m_state = state;
    if (!m_state)
        return;
    connect(m_state, &AppState::installQuitRequested, this,
            &TarvexAppDelegate::terminationRequested);
    if (!m_pendingLoginURL)
        return;
    const QUrl url = *std::exchange(m_pendingLoginURL, std::nullopt);
    // A rejected address still shows the account screen, where the controller says why.
    m_state->desktopAccount()->handleCallback(url.toString(QUrl::FullyEncoded));
    m_state->setDestination(Destination::account);
    MainWindowPresenter::shared().bringToFront();
}

void TarvexAppDelegate::openURLs(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    const QUrl &url = urls.constFirst();
    if (!m_state) {
        m_pendingLoginURL = url;
        return;
    }
    m_state->desktopAccount()->handleCallback(url.toString(QUrl::FullyEncoded));
    m_state->setDestination(Destination::account);
    MainWindowPresenter::shared().bringToFront();
}

bool TarvexAppDelegate::shouldHandleReopen()
{
    if (!MainWindowPresenter::shared().window())
        return true;
    MainWindowPresenter::shared().bringToFront();
    return false;
}

TarvexAppDelegate::TerminateReply TarvexAppDelegate::applicationShouldTerminate()
{
    if (!m_state)
        return TerminateReply::now;
    UpdateController *updates = m_state->updates();
    if (!updates->mayTerminate()) {
        updates->terminationRefused();
        MainWindowPresenter::shared().bringToFront();
        return TerminateReply::cancel;
    }
    // Not restarted when the quit is cancelled later.
    m_state->audio()->stopTest();
    // The lesson question comes first: an update download goes on while it is open, and stops
    // only once the quit goes ahead.
    if (AppState::lessonActive(m_state->session()->phase())) {
        MainWindowPresenter::shared().bringToFront();
        emit quitAlertMessageChanged();
        m_state->setQuitRequested(true);
        return TerminateReply::later;
    }
    updates->prepareForTermination();
    const QPointer<AppState> state(m_state);
    m_jobs.spawn([this, state]() -> Task<void> {
        // Made before it is awaited: its argument is a copy of a named value (see Task).
        Task<void> shuttingDown = shutDown(state, m_clock);
        co_await std::move(shuttingDown);
        reply(true);
    });
    return TerminateReply::later;
}

QString TarvexAppDelegate::quitAlertTitle() const
{
    return QStringLiteral("结束课堂并退出？");
}

QString TarvexAppDelegate::quitAlertMessage() const
{
    const std::optional<LessonConfiguration> configuration =
        m_state ? m_state->session()->configuration() : std::nullopt;
    if (configuration && configuration->saveText)
        return QStringLiteral(
            "退出会结束当前课堂，并先完成本机文字保存。保存失败时会保留内容并取消退出。");
    return QStringLiteral("退出会结束当前课堂。本堂未开启保存，当前文字将被清除。");
}

void TarvexAppDelegate::continueLesson()
{
    if (m_state)
        m_state->setQuitRequested(false);
    reply(false);
}

void TarvexAppDelegate::endAndQuit()
{
    if (!m_state) {
        reply(true);
        return;
    }
    m_state->setQuitRequested(false);
    const QPointer<AppState> state(m_state);
    m_jobs.spawn([this, state]() -> Task<void> {
        // Made before it is awaited: its argument is a copy of a named value (see Task).
        Task<bool> ending = endLessonAndShutDown(state, m_clock);
        const bool saved = co_await std::move(ending);
        // The lesson's text stays on the classroom screen, where saving can be tried again.
        if (!saved && state)
            state->setDestination(Destination::classroom);
        if (saved && state)
            state->updates()->prepareForTermination();
        reply(saved);
    });
}

Task<bool> TarvexAppDelegate::endLessonAndShutDown(QPointer<AppState> state, Clock &clock)
{
    if (!state)
        co_return true;
    SessionCoordinator *session = state->session();
    if (session->phase() == SessionPhase::saveFailed)
        session->retryRecordSave();
    else
        session->end();
    // No upper bound: after the drain the service's finish notification and the record's save
    // follow, and the lesson's own work goes on between the looks.
    while (state && state->session()->phase() == SessionPhase::ending)
        co_await clock.sleep(endingPollInterval);
    if (!state)
        co_return true;
    if (state->session()->phase() == SessionPhase::saveFailed)
        co_return false;
    Task<void> shuttingDown = shutDown(state, clock);
    co_await std::move(shuttingDown);
    co_return true;
}

Task<void> TarvexAppDelegate::shutDown(QPointer<AppState> state, Clock &clock)
{
    // The record store ends with the root and finishes only the work already handed to it: a
    // deletion or a course choice takes several steps, each handed over when the one before it
    // has answered, and a cloud change stores what the service answered. The changes asked for
    // before the quit are carried out first, as the lesson's save is.
    while (state && state->records()->changing())
        co_await clock.sleep(endingPollInterval);
    if (state)
        co_await state->audio()->shutdown();
}

void TarvexAppDelegate::reply(bool terminate)
{
    if (replyToTerminate)
        replyToTerminate(terminate);
}

} // namespace tarvex
