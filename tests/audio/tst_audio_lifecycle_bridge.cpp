// ctest-labels: dbus
#include "audio/AudioInputController.h"
#include "audio/AudioLifecycleBridge.h"

#include "support/FakeCaptureFactory.h"
#include "support/FakeDeviceCatalog.h"
#include "support/JobResult.h"
#include "support/MainWindowBridge.h"
#include "support/async/ManualClock.h"

#include <QCloseEvent>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace tarvex;

namespace {

// The fixture's catalog lists this same device, uid and name alike, because requests compare the
// whole device snapshot and not only its uid.
const AudioInputDevice desk{"desk-uid", "Desk microphone"};
const AudioCaptureRequest deskRequest{LessonInput::microphone, desk};

// A login manager on the test's session bus: it hands out sleep delays as the write ends of
// pipes, whose read ends tell whether the delay is still held, and sends the sleep notice.
class FakeLoginManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // The login manager has a named connection of its own, apart from the
    // QDBusConnection::sessionBus() that the bridge gets, so calls and signals between the two
    // travel over the bus as they would between processes.
    FakeLoginManager()
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-login-manager"))
    {
        // The object is exported before the service name is claimed, so whoever sees the name can
        // already call it. If either step fails, isRegistered() stays false.
        m_registered = m_bus.registerObject(AudioLifecycleBridge::loginPath, this,
                                            QDBusConnection::ExportAllSlots) &&
                       m_bus.registerService(AudioLifecycleBridge::loginService);
    }
    ~FakeLoginManager() override
    {
        // The name goes first, so that no new caller finds an object about to vanish. The read
        // ends are closed here and nowhere else.
        m_bus.unregisterService(AudioLifecycleBridge::loginService);
        m_bus.unregisterObject(AudioLifecycleBridge::loginPath);
        QDBusConnection::disconnectFromBus("fake-login-manager");
        for (const int fd : m_delays)
            ::close(fd);
    }

    bool isRegistered() const { return m_registered; }
    QStringList requests;

    // How many delays were handed out, and whether the latest is still held by someone.
    int delaysGiven() const { return int(m_delays.size()); }
    // Nobody writes to the pipes, so a read tells the two states apart: while some copy of the
    // write end is open it fails with EAGAIN, and once the last copy is closed it returns 0 for
    // end of file. Before the first delay the answer is false.
    bool latestDelayHeld() const
    {
        char byte;
        return !m_delays.empty() && ::read(m_delays.back(), &byte, 1) < 0 && errno == EAGAIN;
    }

    // This only sends the signal. The bridge receives it once events are processed, which is why
    // the tests wait with QTRY_ macros afterwards.
    void sendPrepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(AudioLifecycleBridge::loginPath,
                                                         AudioLifecycleBridge::loginInterface,
                                                         QStringLiteral("PrepareForSleep"));
        // True announces the coming sleep, false the waking.
        signal << start;
        m_bus.send(signal);
    }

public slots:
    // ExportAllSlots publishes the slot under its C++ name, so name and parameter types are part
    // of the D-Bus interface. It runs from the test's event loop, so a delay appears only while
    // that loop turns.
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why,
                                    const QString &mode)
    {
        requests.append(QStringList{what, who, why, mode}.join(QLatin1Char('|')));
        int ends[2];
        // Without a pipe the caller gets an invalid descriptor, and delaysGiven() does not rise
        // although the request is recorded.
        if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) != 0)
            return {};
        m_delays.push_back(ends[0]);
        // QDBusUnixFileDescriptor duplicates the descriptor it is given, so our own write end is
        // closed next. Left open, it would make latestDelayHeld() true for good, whatever the
        // bridge released.
        QDBusUnixFileDescriptor delay(ends[1]);
        ::close(ends[1]);
        return delay;
    }

private:
    QDBusConnection m_bus;
    bool m_registered = false;
    // Read ends in the order they were handed out; the last belongs to the latest delay.
    std::vector<int> m_delays;
};

// The controller is declared last and so destroyed first, before the fakes handed to it and the
// list its signal handler appends to.
struct Fixture
{
    FakeDeviceCatalog catalog;
    ManualClock clock;
    FakeCaptureFactory captures;
    std::vector<AudioInputFailure> interruptions;
    std::unique_ptr<AudioInputController> controller;

    Fixture()
    {
        catalog.list = {desk};
        catalog.defaultInput = desk.uid;
        controller = std::make_unique<AudioInputController>(
            catalog, captures.factory(), [] { return false; }, 60, clock);
        QObject::connect(controller.get(), &AudioInputController::lessonInterrupted,
                         [this](AudioInputFailure reason) { interruptions.push_back(reason); });
    }
    ~Fixture()
    {
        // A test may have shut down and reset the controller itself; then nothing is left to do
        // here.
        if (controller)
            jobResult(spawn(mainExecutor(), [this] { return controller->shutdown(); }));
    }

    void testRunning()
    {
        controller->start(LessonInput::microphone, MicrophoneSelection::systemDefault());
        drainMainExecutor();
    }

    // Preparing and starting are two jobs that take the same request, the first finished before
    // the second is spawned.
    AsyncStream<AudioPCMFrame> lessonRunning()
    {
        jobResult(spawn(mainExecutor(), [this] { return controller->prepareLesson(deskRequest); }));
        return jobResult(
            spawn(mainExecutor(), [this] { return controller->startLesson(deskRequest); }));
    }
};

void close(QWindow &window)
{
    // The event is sent straight to the window, which therefore need not be shown. Draining
    // afterwards lets the work that the close set off run before the caller looks at the phase.
    QCloseEvent event;
    QCoreApplication::sendEvent(&window, &event);
    drainMainExecutor();
}

void becomeActive()
{
    // Emitting the signal by hand spares the test a real change of window focus, which depends on
    // the platform.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    drainMainExecutor();
}

// A bus on which nobody serves the login manager.
QDBusConnection noBus()
{
    // No connection was opened under this name, so Qt returns an unconnected one.
    return QDBusConnection(QStringLiteral("tarvex-no-bus"));
}

} // namespace

// Each test makes the fixture before the bridge, so the bridge is destroyed while the fixture
// still stands.
class AudioLifecycleBridgeTest : public QObject
{
    Q_OBJECT

private slots:
    // The registration is shared by the whole process while the windows are locals of a test, so
    // it must not carry over into the next one.
    void cleanup() { MainWindowBridge::shared().setWindow(nullptr); }

    void onlyTheMainWindowClosingStopsTheTest()
    {
        Fixture f;
        AudioLifecycleBridge bridge(*f.controller, noBus());
        QWindow main;
        QWindow panel;
        // With no main window registered, no closing counts.
        f.testRunning();
        close(main);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);

        MainWindowBridge::shared().setWindow(&main);
        close(panel);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        close(main);
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);
        // Closing the window is an ordinary end, unlike sleep or lost permission, and leaves no
        // failure.
        QCOMPARE(f.controller->failure(), std::nullopt);

        // A lesson, unlike the test, runs on when the main window closes.
        const auto stream = f.lessonRunning();
        close(main);
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        QVERIFY(f.interruptions.empty());
    }

    void becomingActiveRechecksTheAccessOfARunningCapture()
    {
        Fixture f;
        AudioLifecycleBridge bridge(*f.controller, noBus());
        // With nothing running, becoming active neither makes a capture nor refreshes the device
        // list.
        becomeActive();
        QVERIFY(f.captures.made().empty());
        QCOMPARE(f.catalog.refreshes(), 0);

        f.testRunning();
        becomeActive();
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
        f.captures.last().currentPermissionFailure = AudioInputFailure::microphonePermission;
        becomeActive();
        QCOMPARE(f.controller->failure(), AudioInputFailure::microphonePermission);
        // The failure shows before this drain; the phase is checked after it, when the stop has
        // had its turn.
        drainMainExecutor();
        QCOMPARE(f.controller->phase(), AudioTestPhase::idle);

        // The lesson has a capture of its own, so the lost permission is set again on the latest
        // one. A lesson reports it through lessonInterrupted, and the single entry shows that the
        // test's failure sent no such signal.
        const auto stream = f.lessonRunning();
        f.captures.last().currentPermissionFailure = AudioInputFailure::microphonePermission;
        becomeActive();
        QCOMPARE(f.interruptions,
                 std::vector<AudioInputFailure>{AudioInputFailure::microphonePermission});
    }

    // The login manager's sleep notice interrupts the capture; sleep waits until the back end has
    // stopped, and after waking the bridge asks to delay the next sleep again.
    void sleepInterruptsTheCaptureAndWaitsForItsStop()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the session bus that scripts/test starts");
        FakeLoginManager login;
        QVERIFY(login.isRegistered());
        Fixture f;
        AudioLifecycleBridge bridge(*f.controller, QDBusConnection::sessionBus());
        QTRY_COMPARE(login.delaysGiven(), 1);
        QCOMPARE(login.requests.front(),
                 QStringLiteral("sleep|Tarvex|Stopping audio capture before sleep|delay"));
        QVERIFY(login.latestDelayHeld());

        // Sleep during a lesson: the lesson is told, and the delay is held until the back end
        // has stopped.
        const auto stream = f.lessonRunning();
        // From here the fake back end's stop waits for answer(), which keeps the controller in the
        // stopping phase long enough to look at the delay.
        f.captures.last().stopping.hold();
        login.sendPrepareForSleep(true);
        QTRY_VERIFY(f.captures.last().isStopped());
        QCOMPARE(f.interruptions, std::vector<AudioInputFailure>{AudioInputFailure::sleep});
        QCOMPARE(f.controller->phase(), AudioTestPhase::stopping);
        // Gives a delay released too early the chance to show before the check.
        QCoreApplication::processEvents();
        QVERIFY(login.latestDelayHeld());
        f.captures.last().stopping.answer();
        QTRY_VERIFY(!login.latestDelayHeld());
        // Later stops no longer wait, and the loop answers those still waiting until none is left.
        f.captures.last().stopping.hold(false);
        while (f.captures.last().stopping.answer()) { }
        QTRY_COMPARE(f.controller->phase(), AudioTestPhase::idle);

        login.sendPrepareForSleep(false);
        QTRY_COMPARE(login.delaysGiven(), 2);
        QTRY_VERIFY(login.latestDelayHeld());

        // Sleep during the test stops it with the sleep failure; with nothing running the delay
        // is given back at once.
        f.testRunning();
        login.sendPrepareForSleep(true);
        QTRY_COMPARE(f.controller->failure(), AudioInputFailure::sleep);
        QTRY_VERIFY(!login.latestDelayHeld());
        login.sendPrepareForSleep(false);
        QTRY_COMPARE(login.delaysGiven(), 3);
        login.sendPrepareForSleep(true);
        QTRY_VERIFY(!login.latestDelayHeld());
        // Only the lesson was interrupted; sleep during the test and sleep with nothing running
        // added no entry.
        QCOMPARE(f.interruptions.size(), 1u);
    }

    void withoutALoginManagerThereIsNoSleepNotice()
    {
        Fixture f;
        AudioLifecycleBridge bridge(*f.controller, noBus());
        const auto stream = f.lessonRunning();
        QCoreApplication::processEvents();
        QCOMPARE(f.controller->phase(), AudioTestPhase::running);
    }

    void afterTheControllerIsGoneNothingHappens()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the session bus that scripts/test starts");
        FakeLoginManager login;
        Fixture f;
        AudioLifecycleBridge bridge(*f.controller, QDBusConnection::sessionBus());
        QTRY_COMPARE(login.delaysGiven(), 1);
        QWindow main;
        MainWindowBridge::shared().setWindow(&main);
        // The controller is shut down before it is destroyed, while the bridge lives on. Window,
        // application and sleep events must then pass without it, and the delay must still be
        // given back or it would hold up the sleep.
        jobResult(spawn(mainExecutor(), [&f] { return f.controller->shutdown(); }));
        f.controller.reset();
        close(main);
        becomeActive();
        login.sendPrepareForSleep(true);
        QTRY_VERIFY(!login.latestDelayHeld());
    }
};

// QWindow and qGuiApp need a GUI application, so the guiless main would not do.
QTEST_MAIN(AudioLifecycleBridgeTest)
#include "tst_audio_lifecycle_bridge.moc"
