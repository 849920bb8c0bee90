#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/Attempt.h"
#include "support/async/AwaitReply.h"
#include "support/async/AwaitSignal.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/Latch.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/ResumeOn.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/YieldNow.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <atomic>
#include <future>

using namespace tarvex;

namespace {

class Emitter : public QObject
{
    Q_OBJECT
signals:
    void pinged();
};

} // namespace

// Cooperative cancellation: the checks, the sleeps that end at once and the handlers that react.
class CancellationTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void checksSeeTheJobCancellation();
    void cancelledSleepThrowsAtOnce();
    void sleepInCancelledJobThrowsWithoutWaiting_data();
    void sleepInCancelledJobThrowsWithoutWaiting();
    void handlerRunsWhenCancelledDuringBody();
    void handlerRunsAtOnceWhenAlreadyCancelled();
    void handlerDoesNotRunAfterBodyEnded();
    void sleepThatAlreadyWokeCompletesDespiteLateCancel();
    void cancellationRacingCompletionAcrossThreads();
    void cancelledJobEndsAtItsNextWait_data();
    void cancelledJobEndsAtItsNextWait();
    void anEventThatCameFirstDoesNotSaveACancelledJob_data();
    void anEventThatCameFirstDoesNotSaveACancelledJob();
};

void CancellationTest::cleanup()
{
    drainMainExecutor();
}

void CancellationTest::checksSeeTheJobCancellation()
{
    ManualClock clock;
    QList<bool> seen;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        seen << co_await isCancelled();
        co_await checkCancellation();
        try {
            co_await clock.sleep(1);
        } catch (const CancellationError &) { }
        seen << co_await isCancelled();
        co_await checkCancellation();
        seen << true; // never reached
    });
    drainMainExecutor();
    job.cancel();
    QVERIFY(job.isCancelled());
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    QCOMPARE(seen, (QList<bool>{false, true}));
}

void CancellationTest::cancelledSleepThrowsAtOnce()
{
    ManualClock clock;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> { co_await clock.sleepUntil(100); });
    drainMainExecutor();
    QCOMPARE(clock.sleeperCount(), 1);
    job.cancel();
    drainMainExecutor();
    QVERIFY(job.isFinished());
    QCOMPARE(clock.now(), 0.0);
    QCOMPARE(clock.sleeperCount(), 0);
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
}

void CancellationTest::sleepInCancelledJobThrowsWithoutWaiting()
{
    QFETCH(double, deadline);
    ManualClock clock(10);
    auto job = spawn(mainExecutor(), [&]() -> Task<void> { co_await clock.sleepUntil(deadline); });
    job.cancel();
    drainMainExecutor();
    QCOMPARE(clock.sleeperCount(), 0);
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
}

void CancellationTest::sleepInCancelledJobThrowsWithoutWaiting_data()
{
    QTest::addColumn<double>("deadline");
    QTest::newRow("future deadline") << 20.0;
    QTest::newRow("past deadline") << 5.0;
}

void CancellationTest::handlerRunsWhenCancelledDuringBody()
{
    ManualClock clock;
    QStringList log;
    auto body = [&]() -> Task<int> {
        try {
            co_await clock.sleep(5);
        } catch (const CancellationError &) {
            log << QStringLiteral("body saw cancellation");
            throw;
        }
        co_return 1;
    };
    auto job = spawn(mainExecutor(), [&]() -> Task<int> {
        co_return co_await withCancellationHandler(body(),
                                                   [&] { log << QStringLiteral("onCancel"); });
    });
    clock.advance(1);
    QVERIFY(log.isEmpty());
    job.cancel();
    // The handler ran inside cancel(), before the body resumed.
    QCOMPARE(log, QStringList{"onCancel"});
    drainMainExecutor();
    QCOMPARE(log, (QStringList{"onCancel", "body saw cancellation"}));
}

void CancellationTest::handlerRunsAtOnceWhenAlreadyCancelled()
{
    QStringList log;
    auto body = [&]() -> Task<void> {
        log << QStringLiteral("body");
        co_return;
    };
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await withCancellationHandler(body(), [&] { log << QStringLiteral("onCancel"); });
    });
    job.cancel();
    jobResult(job);
    QCOMPARE(log, (QStringList{"onCancel", "body"}));
}

void CancellationTest::handlerDoesNotRunAfterBodyEnded()
{
    ManualClock clock;
    int handlerRuns = 0;
    auto body = []() -> Task<int> { co_return 2; };
    auto job = spawn(mainExecutor(), [&]() -> Task<int> {
        const int value = co_await withCancellationHandler(body(), [&] { ++handlerRuns; });
        co_await clock.sleep(1);
        co_return value;
    });
    drainMainExecutor();
    job.cancel();
    drainMainExecutor();
    QCOMPARE(handlerRuns, 0);
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
}

void CancellationTest::sleepThatAlreadyWokeCompletesDespiteLateCancel()
{
    // The sleep's deadline has passed and its resumption is queued behind blocked work when the
    // cancellation arrives: the wake won, so the sleep returns normally; the job still sees the
    // cancellation at its next check.
    ManualClock clock;
    SerialExecutor serial;
    std::promise<void> unblock;
    std::atomic<bool> slept = false;
    auto job = spawn(serial, [&]() -> Task<bool> {
        // Seen through the clean-up form, which keeps an event that came first; a plain await
        // ends the cancelled job at this resumption.
        static_cast<void>(co_await attemptEvenIfCancelled(clock.sleep(1)));
        slept = true;
        co_return co_await isCancelled();
    });
    QTRY_COMPARE(clock.sleeperCount(), 1);
    serial.post([future = unblock.get_future().share()] { future.wait(); });
    clock.advance(1);
    job.cancel();
    unblock.set_value();
    QTRY_VERIFY(job.isFinished());
    QVERIFY(slept);
    QCOMPARE(jobResult(job), true);
}

void CancellationTest::cancellationRacingCompletionAcrossThreads()
{
    // A job on another thread finishes while the main thread cancels it: every run ends exactly
    // once, with the value or a CancellationError, and nothing is touched after it is freed.
    SerialExecutor serial;
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> handlerRuns = 0;
        auto job = spawn(serial, [&]() -> Task<int> {
            auto body = []() -> Task<int> {
                co_await checkCancellation();
                co_return 9;
            };
            co_return co_await withCancellationHandler(body(), [&] { ++handlerRuns; });
        });
        if (round % 2)
            QThread::yieldCurrentThread();
        job.cancel();
        QVERIFY(QTest::qWaitFor([&] { return job.isFinished(); }));
        QVERIFY(handlerRuns <= 1);
        try {
            QCOMPARE(jobResult(job), 9);
        } catch (const CancellationError &) {
            QVERIFY(job.isCancelled());
        }
    }
}

void CancellationTest::cancelledJobEndsAtItsNextWait_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("another job's value") << QStringLiteral("job");
    QTest::newRow("a latch") << QStringLiteral("latch");
    QTest::newRow("a latch resolved just before the cancellation")
        << QStringLiteral("resolved latch");
    QTest::newRow("work queued first") << QStringLiteral("yield");
    QTest::newRow("a child that caught the cancellation") << QStringLiteral("catching child");
    QTest::newRow("a child that ended on another executor") << QStringLiteral("moved child");
}

void CancellationTest::cancelledJobEndsAtItsNextWait()
{
    // Whatever the wait, the code after it never runs in a job cancelled meanwhile: the owner it
    // would touch may be gone. Waits that cancellation does not interrupt still run to their end.
    QFETCH(QString, wait);
    ManualClock clock;
    SerialExecutor serial;
    const Latch<void> latch;
    auto worker = spawn(mainExecutor(), [&]() -> Task<void> { co_await clock.sleep(1); });
    bool after = false;
    JobHandle<void> job;
    auto child = [&]() -> Task<void> {
        if (wait == u"catching child") {
            try {
                co_await clock.sleep(5);
            } catch (const CancellationError &) {
                // Swallowed: the child itself ends normally.
            }
        } else {
            co_await resumeOn(serial);
            job.cancel();
        }
    };
    job = spawn(mainExecutor(), [&]() -> Task<void> {
        if (wait == u"job") {
            co_await worker.value();
        } else if (wait.endsWith(u"latch")) {
            co_await latch.value();
        } else if (wait == u"yield") {
            mainExecutor().post([&] { job.cancel(); });
            co_await yieldNow();
        } else {
            co_await child();
        }
        after = true;
    });
    drainMainExecutor();
    if (wait == u"resolved latch")
        latch.resolve();
    if (wait != u"yield" && wait != u"moved child")
        job.cancel();
    drainMainExecutor();
    if (wait == u"job" || wait == u"latch") {
        QVERIFY(!job.isFinished());
        if (wait == u"job")
            clock.advance(1);
        else
            latch.resolve();
    }
    QVERIFY(QTest::qWaitFor([&] {
        drainMainExecutor();
        return job.isFinished();
    }));
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    QVERIFY(!after);
    clock.advance(1);
    QVERIFY(worker.isFinished());
    QVERIFY(!worker.isCancelled());
}

void CancellationTest::anEventThatCameFirstDoesNotSaveACancelledJob_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("a sleep") << QStringLiteral("sleep");
    QTest::newRow("a request") << QStringLiteral("request");
    QTest::newRow("a signal") << QStringLiteral("signal");
}

void CancellationTest::anEventThatCameFirstDoesNotSaveACancelledJob()
{
    // The event the job waits for arrives and its resumption is queued; the job is cancelled
    // before it runs. The wait itself, the job's whole body here, ends with CancellationError:
    // no task boundary above it would catch the cancellation instead.
    QFETCH(QString, wait);
    ManualClock clock;
    SerialExecutor serial;
    std::promise<void> unblock;
    Emitter emitter;
    QTcpServer server;
    QNetworkAccessManager network;
    QNetworkReply *reply = nullptr;
    JobHandle<void> job;
    if (wait == u"sleep") {
        // On another thread, held up behind blocked work once the clock has woken it.
        job = spawn(serial, [&clock] { return clock.sleepUntil(1); });
        QTRY_COMPARE(clock.sleeperCount(), 1);
        serial.post([future = unblock.get_future().share()] { future.wait(); });
        clock.advance(1);
        job.cancel();
        unblock.set_value();
    } else if (wait == u"signal") {
        job = spawn(mainExecutor(), [&emitter] { return awaitSignal(&emitter, &Emitter::pinged); });
        drainMainExecutor();
        // Connected after the wait's own connection, so it runs once the wait has resumed.
        QObject::connect(&emitter, &Emitter::pinged, [&job] { job.cancel(); });
        emit emitter.pinged();
    } else {
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QUrl url(QStringLiteral("http://127.0.0.1/"));
        url.setPort(server.serverPort());
        reply = network.get(QNetworkRequest(url));
        job = spawn(mainExecutor(), [reply] { return awaitReply(reply); });
        QVERIFY(server.waitForNewConnection(5000));
        drainMainExecutor();
        QVERIFY(!job.isFinished());
        QObject::connect(reply, &QNetworkReply::finished, [&job] { job.cancel(); });
        QTcpSocket *peer = server.nextPendingConnection();
        peer->write("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        peer->flush();
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->error(), QNetworkReply::NoError);
    }
    QVERIFY(QTest::qWaitFor([&] {
        drainMainExecutor();
        return job.isFinished();
    }));
    QVERIFY(job.isCancelled());
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    if (reply)
        reply->deleteLater();
}

QTEST_GUILESS_MAIN(CancellationTest)
#include "tst_cancellation.moc"
