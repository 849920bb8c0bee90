/*
 * Checks a one-shot result that several jobs can wait for. Jobs are spawned and drained until they
 * wait on the latch; the test then resolves or fails it and drains again to let them continue. The
 * first outcome is final and reaches each waiting job, and a job continues on the executor it was
 * spawned on.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/Cancellation.h"
#include "support/async/Latch.h"
#include "support/async/MainExecutor.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"

#include <QStringList>
#include <QTest>
#include <QThread>

#include <stdexcept>

using namespace tarvex;

// Shared promises: resolved once, awaited by many.
class LatchTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void resolvedOnceForEveryAwaiter();
    void errorReachesEveryAwaiter();
    void resolvedLatchReturnsAtOnce();
    void awaiterCancellationDoesNotEndTheWait();
    void awaiterOnAnotherExecutorResumesThere();
};

void LatchTest::cleanup()
{
    drainMainExecutor();
}

void LatchTest::resolvedOnceForEveryAwaiter()
{
    Latch<QString> latch;
    QStringList seen;
    std::vector<JobHandle<void>> awaiters;
    for (int i = 0; i < 3; ++i)
        awaiters.push_back(
            spawn(mainExecutor(), [&]() -> Task<void> { seen << co_await latch.value(); }));
    drainMainExecutor();
    QVERIFY(seen.isEmpty());
    QVERIFY(!latch.isResolved());
    // The return value tells whether this call settled the latch. Both a second value and a late
    // error are refused, so the awaiters still see "first".
    QVERIFY(latch.resolve(QStringLiteral("first")));
    QVERIFY(!latch.resolve(QStringLiteral("second")));
    QVERIFY(!latch.fail(std::make_exception_ptr(std::runtime_error("late"))));
    drainMainExecutor();
    QCOMPARE(seen, (QStringList{"first", "first", "first"}));
}

void LatchTest::errorReachesEveryAwaiter()
{
    Latch<> latch;
    int failures = 0;
    std::vector<JobHandle<void>> awaiters;
    for (int i = 0; i < 2; ++i) {
        awaiters.push_back(spawn(mainExecutor(), [&]() -> Task<void> {
            try {
                co_await latch.value();
            } catch (const std::runtime_error &) {
                ++failures;
            }
        }));
    }
    drainMainExecutor();
    QVERIFY(latch.fail(std::make_exception_ptr(std::runtime_error("failed"))));
    // An error settles the latch just as a value does, so a later resolve is refused.
    QVERIFY(!latch.resolve());
    drainMainExecutor();
    QCOMPARE(failures, 2);
}

void LatchTest::resolvedLatchReturnsAtOnce()
{
    Latch<int> latch;
    latch.resolve(4);
    QStringList log;
    auto reader = spawn(mainExecutor(),
                        [&]() -> Task<void> { log << QString::number(co_await latch.value()); });
    auto other = spawn(mainExecutor(), [&]() -> Task<void> {
        log << QStringLiteral("other");
        co_return;
    });
    drainMainExecutor();
    // Had the reader suspended, "other", which was queued behind it, would have been logged first.
    QCOMPARE(log, (QStringList{"4", "other"}));
}

void LatchTest::awaiterCancellationDoesNotEndTheWait()
{
    Latch<int> latch;
    auto waiter = spawn(mainExecutor(), [&]() -> Task<int> {
        const int value = co_await latch.value();
        // The wait itself hands over the value even to a cancelled job, so this explicit check is
        // what turns the cancellation into an error.
        co_await checkCancellation();
        co_return value;
    });
    drainMainExecutor();
    waiter.cancel();
    drainMainExecutor();
    // Cancelling did not wake the waiter; only resolving the latch does.
    QVERIFY(!waiter.isFinished());
    latch.resolve(1);
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(waiter));
}

void LatchTest::awaiterOnAnotherExecutorResumesThere()
{
    SerialExecutor serial;
    Latch<int> latch;
    QThread *resumedOn = nullptr;
    auto waiter = spawn(serial, [&]() -> Task<int> {
        const int value = co_await latch.value();
        resumedOn = QThread::currentThread();
        co_return value;
    });
    auto resolver = spawn(mainExecutor(), [&]() -> Task<void> {
        latch.resolve(8);
        co_return;
    });
    // Retrying runs the event loop, which the resolver needs on the main executor. The wait and
    // the resolve may happen in either order, and the waiter must continue on the serial thread in
    // both cases.
    QTRY_VERIFY(waiter.isFinished());
    QCOMPARE(resumedOn, serial.thread());
    QCOMPARE(jobResult(waiter), 8);
}

QTEST_GUILESS_MAIN(LatchTest)
#include "tst_latch.moc"
