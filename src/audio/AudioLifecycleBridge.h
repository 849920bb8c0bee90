#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QPointer>

namespace tarvex {

class AudioInputController;

// Ties three events of the desktop to the audio input: the main window closing stops the input
// test; the application becoming active tests the access of a running capture again; the
// computer about to sleep interrupts any capture with `sleep`. The sleep notice is the login
// manager's PrepareForSleep; while the manager is there, the bridge holds a delay inhibitor so
// that sleep waits until the capture has stopped. Without a login manager there is simply no
// sleep notice. Holds the controller weakly. Main thread.
class AudioLifecycleBridge : public QObject
{
    Q_OBJECT

public:
    // `bus` is where the login manager lives: the system bus in the application.
    explicit AudioLifecycleBridge(AudioInputController &audio,
                                  QDBusConnection bus = QDBusConnection::systemBus(),
                                  QObject *parent = nullptr);
    ~AudioLifecycleBridge() override;

    static inline const QString loginService = QStringLiteral("org.freedesktop.login1");
    static inline const QString loginPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString loginInterface = QStringLiteral("org.freedesktop.login1.Manager");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void applicationStateChanged(Qt::ApplicationState state);
    void prepareForSleep(bool start);

private:
    void windowWillClose(QObject *window);
    void applicationDidBecomeActive();
    void systemWillSleep();
    void takeSleepDelay();

    QPointer<AudioInputController> m_audio;
    QDBusConnection m_bus;
    // The login manager delays sleep while this descriptor is open.
    QDBusUnixFileDescriptor m_sleepDelay;
};

} // namespace tarvex
