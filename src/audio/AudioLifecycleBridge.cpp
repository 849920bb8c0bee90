#include "audio/AudioLifecycleBridge.h"

#include "audio/AudioInputController.h"
#include "support/MainWindowBridge.h"
#include "support/async/Attempt.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>

#include <utility>

namespace tarvex {

AudioLifecycleBridge::AudioLifecycleBridge(AudioInputController &audio, QDBusConnection bus,
                                           QObject *parent)
    : QObject(parent), m_audio(&audio), m_bus(std::move(bus))
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &AudioLifecycleBridge::applicationStateChanged);
    // Without a bus or a login manager these change nothing: there is no sleep notice then.
    m_bus.connect(loginService, loginPath, loginInterface, QStringLiteral("PrepareForSleep"), this,
                  SLOT(prepareForSleep(bool)));
    takeSleepDelay();
}

AudioLifecycleBridge::~AudioLifecycleBridge()
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->removeEventFilter(this);
    m_bus.disconnect(loginService, loginPath, loginInterface, QStringLiteral("PrepareForSleep"),
                     this, SLOT(prepareForSleep(bool)));
}

bool AudioLifecycleBridge::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched->isWindowType())
        windowWillClose(watched);
    return false;
}

void AudioLifecycleBridge::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        applicationDidBecomeActive();
}

void AudioLifecycleBridge::prepareForSleep(bool start)
{
    if (start)
        systemWillSleep();
    else
        takeSleepDelay();
}

// Only the main window's closing counts: a dialog or the floating caption panel closing does not.
// A lesson's audio is not the window's to stop.
void AudioLifecycleBridge::windowWillClose(QObject *window)
{
    QObject *main = MainWindowBridge::shared().window();
    if (!m_audio || !main || main != window)
        return;
    m_audio->stopTest();
}

// Access may have been withdrawn while the application was in the background.
void AudioLifecycleBridge::applicationDidBecomeActive()
{
    if (!m_audio || m_audio->phase() != AudioTestPhase::running || !m_audio->activeRequest())
        return;
    m_audio->recheckPermission(m_audio->activeRequest()->input);
}

// The sleep waits, at most as long as the login manager allows, until the back end has stopped.
void AudioLifecycleBridge::systemWillSleep()
{
    const QDBusUnixFileDescriptor delay = std::exchange(m_sleepDelay, QDBusUnixFileDescriptor());
    if (!m_audio)
        return;
    const JobHandle<> stopped = m_audio->interruptCapture(AudioInputFailure::sleep);
    if (!stopped.isValid() || stopped.isFinished())
        return;
    // The job holds the sleep delay, so it is nobody's to cancel: it ends with the back end's
    // stop, even when the bridge or the controller is gone by then.
    // However the back end's stop ended, the computer may sleep then.
    spawn(mainExecutor(), [stopped, delay]() -> Task<void> { co_await ended(stopped); });
}

void AudioLifecycleBridge::takeSleepDelay()
{
    if (!m_bus.isConnected() || m_sleepDelay.isValid())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(loginService, loginPath, loginInterface,
                                                       QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Tarvex")
         << QStringLiteral("Stopping audio capture before sleep") << QStringLiteral("delay");
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher *answered) {
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answered;
                // No login manager, or it refused: sleep then comes without waiting for us.
                if (reply.isValid() && !m_sleepDelay.isValid())
                    m_sleepDelay = reply.value();
                answered->deleteLater();
            });
}

} // namespace tarvex
