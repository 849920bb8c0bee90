/*
 * Checks the bridges between coroutines and Qt: waiting for a signal, for a network reply, and for
 * work run on another executor. In each case a job on the main executor starts the wait, the
 * awaited event happens, and the test looks at the result and at the thread on which the job
 * continued. Cancelling must end each wait with CancellationError and also undo what the wait had
 * set up, be it a connection, a request or work not yet started.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/AwaitReply.h"
#include "support/async/AwaitSignal.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/RunOn.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QThread>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace tarvex;

namespace {

// Exposes the number of connections, which QObject offers only to subclasses through the protected
// receivers(). The sum covers its three signals, so zero means that no wait has left a connection
// behind.
class Emitter : public QObject
{
    Q_OBJECT
public:
    int listeners() const
    {
        return receivers(SIGNAL(pinged())) + receivers(SIGNAL(valued(double))) +
               receivers(SIGNAL(changed(int, QString)));
    }

signals:
    void pinged();
    void valued(double value);
    void changed(int number, const QString &text);
};

} // namespace

// The Qt adapters: awaiting signals, network replies and work on another executor.
class QtAdaptersTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void signalArgumentsAreReturned();
    void signalWaitTakesOneEmissionAndDisconnects();
    void signalWaitEndsOnCancellationOrSenderDestruction_data();
    void signalWaitEndsOnCancellationOrSenderDestruction();
    void signalEmittedOnAnotherThreadResumesOnTheAwaitersExecutor();
    void replyWaitReturnsWhenFinished();
    void cancelledReplyWaitAbortsTheReply();
    void runOnReturnsTheResultOnTheCallersExecutor();
    void runOnPassesTheError();
    void runOnCancelledBeforeStartSkipsTheWork();
    void runOnCancelledWhileRunningEndsTheWaitAtOnce();
};

void QtAdaptersTest::cleanup()
{
    drainMainExecutor();
}

void QtAdaptersTest::signalArgumentsAreReturned()
{
    Emitter emitter;
    // The result type follows the signal's arguments: none gives void, one gives the plain value,
    // and several give a tuple.
    auto none = spawn(mainExecutor(),
                      [&]() -> Task<void> { co_await awaitSignal(&emitter, &Emitter::pinged); });
    auto one = spawn(mainExecutor(), [&]() -> Task<double> {
        co_return co_await awaitSignal(&emitter, &Emitter::valued);
    });
    auto several = spawn(mainExecutor(), [&]() -> Task<std::tuple<int, QString>> {
        co_return co_await awaitSignal(&emitter, &Emitter::changed);
    });
    // The jobs connect only once they run. Without this drain the signals below would be emitted
    // with no one listening, and the waits would never end.
    drainMainExecutor();
    emit emitter.pinged();
    emit emitter.valued(2.5);
    emit emitter.changed(3, QStringLiteral("three"));
    jobResult(none);
    QCOMPARE(jobResult(one), 2.5);
    QCOMPARE(jobResult(several), std::make_tuple(3, QStringLiteral("three")));
}

void QtAdaptersTest::signalWaitTakesOneEmissionAndDisconnects()
{
    Emitter emitter;
    auto job = spawn(mainExecutor(), [&]() -> Task<double> {
        co_return co_await awaitSignal(&emitter, &Emitter::valued);
    });
    drainMainExecutor();
    QCOMPARE(emitter.listeners(), 1);
    emit emitter.valued(1);
    // Emitted before the job has had a chance to continue. The wait must have kept the first
    // value, so the result is 1 and not 2.
    emit emitter.valued(2);
    QCOMPARE(jobResult(job), 1.0);
    QCOMPARE(emitter.listeners(), 0);
}

void QtAdaptersTest::signalWaitEndsOnCancellationOrSenderDestruction_data()
{
    QTest::addColumn<bool>("destroySender");
    QTest::newRow("cancelled") << false;
    QTest::newRow("sender destroyed") << true;
}

void QtAdaptersTest::signalWaitEndsOnCancellationOrSenderDestruction()
{
    QFETCH(bool, destroySender);
    auto emitter = std::make_unique<Emitter>();
    // The job holds a plain pointer so that the test alone owns the sender and can destroy it
    // during the wait.
    auto job = spawn(mainExecutor(), [sender = emitter.get()]() -> Task<void> {
        co_await awaitSignal(sender, &Emitter::pinged);
    });
    drainMainExecutor();
    if (destroySender) {
        emitter.reset();
    } else {
        job.cancel();
        drainMainExecutor();
        QCOMPARE(emitter->listeners(), 0);
    }
    // Losing the sender ends the wait in the same way as a cancellation, since the signal can no
    // longer come.
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
}

void QtAdaptersTest::signalEmittedOnAnotherThreadResumesOnTheAwaitersExecutor()
{
    Emitter emitter;
    QThread *resumedOn = nullptr;
    auto job = spawn(mainExecutor(), [&]() -> Task<double> {
        const double value = co_await awaitSignal(&emitter, &Emitter::valued);
        resumedOn = QThread::currentThread();
        co_return value;
    });
    drainMainExecutor();
    // The emission happens wholly on the other thread, and join() makes sure that it is over
    // before the result is read. The job must still continue on the main thread.
    std::thread([&] { emit emitter.valued(4); }).join();
    QCOMPARE(jobResult(job), 4.0);
    QCOMPARE(resumedOn, QThread::currentThread());
}

void QtAdaptersTest::replyWaitReturnsWhenFinished()
{
    QNetworkAccessManager network;
    // A data URL carries its own content, so the request needs neither a server nor a network.
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("data:text/plain,hello"))));
    auto job = spawn(mainExecutor(), [reply]() -> Task<QByteArray> {
        co_await awaitReply(reply);
        co_return reply->readAll();
    });
    // Retrying runs the event loop, which delivers the reply's finished signal and then continues
    // the job.
    QTRY_VERIFY(job.isFinished());
    QCOMPARE(jobResult(job), QByteArray("hello"));
    // A reply that has already finished returns at once.
    auto again = spawn(mainExecutor(), [reply]() -> Task<void> { co_await awaitReply(reply); });
    jobResult(again);
    reply->deleteLater();
}

void QtAdaptersTest::cancelledReplyWaitAbortsTheReply()
{
    // A server that accepts the connection and never answers.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QNetworkAccessManager network;
    QUrl url(QStringLiteral("http://127.0.0.1/"));
    // listen() was given no port and picked a free one, so the URL takes it from the server.
    url.setPort(server.serverPort());
    QNetworkReply *reply = network.get(QNetworkRequest(url));
    auto job = spawn(mainExecutor(), [reply]() -> Task<void> { co_await awaitReply(reply); });
    QVERIFY(server.waitForNewConnection(5000));
    // Makes sure that the job is waiting on the reply before it is cancelled.
    drainMainExecutor();
    QVERIFY(!job.isFinished());
    job.cancel();
    drainMainExecutor();
    QVERIFY(job.isFinished());
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    // The job ends without waiting for the reply. The reply must then finish with the error that
    // an abort leaves, which shows that the request was stopped and not just forgotten.
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    reply->deleteLater();
}

void QtAdaptersTest::runOnReturnsTheResultOnTheCallersExecutor()
{
    SerialExecutor serial;
    QThread *workedOn = nullptr;
    QThread *resumedOn = nullptr;
    auto job = spawn(mainExecutor(), [&]() -> Task<int> {
        // Owning a unique_ptr makes the work move-only, so this compiles only if runOn never
        // copies it. The result is 6 * 7 = 42.
        auto work = [&, owned = std::make_unique<int>(6)] {
            workedOn = QThread::currentThread();
            return *owned * 7;
        };
        const int value = co_await runOn(serial, std::move(work));
        resumedOn = QThread::currentThread();
        co_return value;
    });
    QTRY_VERIFY(job.isFinished());
    QCOMPARE(jobResult(job), 42);
    QCOMPARE(workedOn, serial.thread());
    QCOMPARE(resumedOn, QThread::currentThread());
}

void QtAdaptersTest::runOnPassesTheError()
{
    SerialExecutor serial;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await runOn(serial, [] { throw std::runtime_error("failed there"); });
    });
    QTRY_VERIFY(job.isFinished());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, jobResult(job));
}

void QtAdaptersTest::runOnCancelledBeforeStartSkipsTheWork()
{
    bool ran = false;
    auto job = spawn(mainExecutor(),
                     [&]() -> Task<void> { co_await runOn(mainExecutor(), [&] { ran = true; }); });
    // The job is still queued here, so the cancellation is in place before the work could begin.
    job.cancel();
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    QVERIFY(!ran);
}

// Holds the work at a gate while its job is cancelled. The job must finish at once although the
// work cannot, since running work is not interrupted; its outcome is simply no longer awaited.
void QtAdaptersTest::runOnCancelledWhileRunningEndsTheWaitAtOnce()
{
    SerialExecutor serial;
    std::promise<void> started;
    std::promise<void> release;
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        // The work can outlast the job, so it holds its own share of the flag and of the gate's
        // future. The serial executor is declared first and therefore destroyed last, after the
        // promises.
        auto work = [&started, done, gate = release.get_future().share()] {
            started.set_value();
            gate.wait();
            *done = true;
        };
        co_await runOn(serial, std::move(work));
    });
    drainMainExecutor();
    // Waits until the work is really running; cancelling earlier would test the skipped start
    // instead.
    started.get_future().wait();
    job.cancel();
    drainMainExecutor();
    QVERIFY(job.isFinished());
    QVERIFY(!*done);
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    // Opens the gate so that the serial executor can finish the work and stop its thread when it
    // is destroyed.
    release.set_value();
}

QTEST_GUILESS_MAIN(QtAdaptersTest)
#include "tst_qt_adapters.moc"
