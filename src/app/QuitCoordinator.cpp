#include "app/QuitCoordinator.h"

#include "app/AppState.h"
#include "app/TarvexAppDelegate.h"
#include "audio/AudioInputController.h"
#include "support/async/Clock.h"
#include "support/async/MainExecutor.h"
#include "updates/UpdateController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvex {

namespace {

// The signal handler's end of the self-pipe, and the main loop's.
int signalPipe[2] = {-1, -1};

extern "C" void writeSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    // Only async-signal-safe work here: the main loop reads the byte and does the rest.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[0], &byte, 1);
    errno = saved;
}

} // namespace

QuitCoordinator::QuitCoordinator(TarvexAppDelegate &delegate, Clock &clock,
                                 std::function<void(int)> exit, QObject *parent)
    : QObject(parent), m_delegate(delegate), m_clock(clock), m_exit(std::move(exit)),
      m_quitting(mainExecutor())
{
    if (!m_exit)
        m_exit = [](int status) { QCoreApplication::exit(status); };
    const QPointer<QuitCoordinator> self(this);
    m_delegate.replyToTerminate = [self](bool terminate) {
        if (self)
            self->reply(terminate);
    };
    connect(&m_delegate, &TarvexAppDelegate::terminationRequested, this,
            &QuitCoordinator::requestQuit);
    // The tray keeps the application reachable with every window closed.
    if (qGuiApp)
        QGuiApplication::setQuitOnLastWindowClosed(false);
}

QuitCoordinator::~QuitCoordinator()
{
    m_delegate.replyToTerminate = {};
    if (m_signalNotifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
    }
}

void QuitCoordinator::requestQuit()
{
    if (m_exited || m_unattended)
        return;
    // The question already asked gets its one answer; a second quit adds nothing.
    if (m_awaitingReply)
        return;
    switch (m_delegate.applicationShouldTerminate()) {
    case TarvexAppDelegate::TerminateReply::now:
        exitNow();
        return;
    case TarvexAppDelegate::TerminateReply::cancel:
        return;
    case TarvexAppDelegate::TerminateReply::later:
        m_awaitingReply = true;
        emit quittingChanged();
        return;
    }
}

void QuitCoordinator::reply(bool terminate)
{
    if (!m_awaitingReply)
        return;
    m_awaitingReply = false;
    emit quittingChanged();
    if (terminate)
        exitNow();
}

void QuitCoordinator::watchTerminationSignals()
{
    if (m_signalNotifier)
        return;
    if (signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0)
        return;
    for (const int end : signalPipe)
        ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    m_signalNotifier = new QSocketNotifier(signalPipe[1], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &QuitCoordinator::signalArrived);
    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

void QuitCoordinator::signalArrived()
{
    char bytes[16];
    while (::read(signalPipe[1], bytes, sizeof bytes) > 0) { }
    terminateUnattended();
}

void QuitCoordinator::watchSessionEnd()
{
    if (!qGuiApp)
        return;
    connect(qGuiApp, &QGuiApplication::commitDataRequest, this, &QuitCoordinator::commitData,
            Qt::DirectConnection);
}

void QuitCoordinator::commitData(QSessionManager &manager)
{
    AppState *state = m_delegate.state();
    if (!state || m_exited)
        return;
    const bool idle =
        !AppState::lessonActive(state->session()->phase()) && !state->updates()->installing();
    if (idle) {
        // Nothing to finish: the session may end, and the application with it.
        terminateUnattended();
        return;
    }
    // A lesson must end and save first: the session waits for the user to log out again.
    if (manager.allowsInteraction()) {
        manager.cancel();
        manager.release();
    }
    terminateUnattended();
}

void QuitCoordinator::terminateUnattended()
{
    if (m_exited || m_unattended)
        return;
    m_unattended = true;
    m_awaitingReply = false;
    emit quittingChanged();
    const QPointer<AppState> state(m_delegate.state());
    if (!state) {
        exitNow();
        return;
    }
    // Nobody is asked: the alert, if it is up, has no more say, and an update that would
    // refuse the quit only clears what it downloaded.
    state->setQuitRequested(false);
    state->updates()->prepareForTermination();
    state->audio()->stopTest();
    m_quitting.spawn([this]() -> Task<void> {
        co_await m_clock.sleep(unattendedLimit);
        exitNow();
    });
    m_quitting.spawn([this, state]() -> Task<void> {
        // Made before it is awaited: its argument is a copy of a named value (see Task).
        Task<bool> ending = TarvexAppDelegate::endLessonAndShutDown(state, m_clock);
        co_await std::move(ending);
        exitNow();
    });
}

void QuitCoordinator::exitNow()
{
    if (m_exited)
        return;
    m_exited = true;
    m_quitting.advance();
    emit quittingChanged();
    m_exit(0);
}

} // namespace tarvex
