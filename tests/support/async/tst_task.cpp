/*
 * Checks the coroutine core: when tasks and jobs start, on which thread they continue, and how
 * values, errors and cancellation travel between them. A task is a child that runs inside the job
 * awaiting it and shares its cancellation, while a spawned job stands alone and is reached through
 * its handle. The tests record events in a log and compare their order, driving the main executor
 * by draining it, by advancing a manual clock, or by asking for a job's result. Cleanup drains
 * once more after each test so that leftover work does not run into the next one.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/Attempt.h"
#include "support/async/Cancellation.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/ResumeOn.h"
#include "support/async/SerialExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/Task.h"
#include "support/async/YieldNow.h"

#include <QPointer>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <memory>
#include <stdexcept>

using namespace tarvex;

// Tasks, jobs and executors: how work starts, where it continues and how results travel.
class TaskTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void taskIsLazyAndPassesItsResult();
    void taskPassesItsErrorToTheAwaiter();
    void spawnRunsAfterQueuedWork();
    void yieldNowLetsQueuedWorkRunFirst();
    void finishedJobValueReturnsAtOnce();
    void manyAwaitersShareTheValueOrTheError_data();
    void manyAwaitersShareTheValueOrTheError();
    void awaiterCancellationDoesNotEndTheWaitForAJob();
    void droppedHandleNeitherCancelsNorWaits();
    void childTaskSharesTheJobCancellation();
    void spawnedJobsKeepRunningWhenTheSpawnerIsCancelled();
    void childOnSerialExecutorResumesParentOnMainThread();
    void serialExecutorRunsWorkInOrderOnItsThread();
    void ownerDestroyedWhileJobSuspended();
    void manyChildrenFinishingAtOnceDoNotExhaustTheStack();
    void unawaitedErrorIsReported();
    void awaitedErrorIsNotReported();
};

void TaskTest::cleanup()
{
    drainMainExecutor();
}

void TaskTest::taskIsLazyAndPassesItsResult()
{
    QStringList log;
    auto child = [&]() -> Task<int> {
        log << QStringLiteral("child");
        co_return 42;
    };
    auto job = spawn(mainExecutor(), [&]() -> Task<int> {
        // Calling the coroutine only creates the task, and its body runs at the co_await. That is
        // why "made" is logged before "child".
        Task<int> task = child();
        log << QStringLiteral("made");
        const int value = co_await std::move(task);
        log << QStringLiteral("got %1").arg(value);
        co_return value + 1;
    });
    QCOMPARE(jobResult(job), 43);
    QCOMPARE(log, (QStringList{"made", "child", "got 42"}));
}

void TaskTest::taskPassesItsErrorToTheAwaiter()
{
    auto failing = []() -> Task<void> {
        throw std::runtime_error("broken");
        // Never reached, but a co_return in the body is what makes this lambda a coroutine.
        // Without it the error would leave the call itself and not travel through the task.
        co_return;
    };
    QString caught;
    auto job = spawn(mainExecutor(), [&]() -> Task<int> {
        try {
            co_await failing();
        } catch (const std::runtime_error &error) {
            caught = QString::fromUtf8(error.what());
        }
        // A different type from the child's error, so the test can tell that the job reports its
        // own error and not the one it caught.
        throw std::invalid_argument("rethrown");
    });
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, jobResult(job));
    QCOMPARE(caught, QStringLiteral("broken"));
}

void TaskTest::spawnRunsAfterQueuedWork()
{
    QStringList log;
    mainExecutor().post([&] { log << QStringLiteral("queued"); });
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        log << QStringLiteral("job");
        co_return;
    });
    // Spawning only queues the job; nothing runs until the executor is drained.
    QVERIFY(log.isEmpty());
    QVERIFY(!job.isFinished());
    drainMainExecutor();
    QCOMPARE(log, (QStringList{"queued", "job"}));
    QVERIFY(job.isFinished());
}

void TaskTest::yieldNowLetsQueuedWorkRunFirst()
{
    QStringList log;
    auto first = spawn(mainExecutor(), [&]() -> Task<void> {
        log << QStringLiteral("a1");
        co_await yieldNow();
        log << QStringLiteral("a2");
    });
    auto second = spawn(mainExecutor(), [&]() -> Task<void> {
        log << QStringLiteral("b");
        co_return;
    });
    drainMainExecutor();
    // The yield puts the first job behind the second one, which was already queued.
    QCOMPARE(log, (QStringList{"a1", "b", "a2"}));
}

void TaskTest::finishedJobValueReturnsAtOnce()
{
    auto finished = spawn(mainExecutor(), []() -> Task<int> { co_return 7; });
    drainMainExecutor();
    QVERIFY(finished.isFinished());

    QStringList log;
    auto reader = spawn(mainExecutor(), [&]() -> Task<void> {
        const int value = co_await finished.value();
        log << QStringLiteral("read %1").arg(value);
    });
    auto other = spawn(mainExecutor(), [&]() -> Task<void> {
        log << QStringLiteral("other");
        co_return;
    });
    drainMainExecutor();
    // Reading did not suspend: the reader ran on before the job queued after it.
    QCOMPARE(log, (QStringList{"read 7", "other"}));
}

void TaskTest::manyAwaitersShareTheValueOrTheError()
{
    // One job is shared by three awaiters, which all start waiting while it sleeps. At 0.5 none of
    // them has an answer; at 1.0 each gets the same value or the same error, so the outcome is not
    // used up by the first reader.
    QFETCH(bool, fails);
    ManualClock clock;
    auto job = spawn(mainExecutor(), [&]() -> Task<QString> {
        co_await clock.sleep(1);
        if (fails)
            throw std::runtime_error("failed");
        co_return QStringLiteral("done");
    });
    QStringList seen;
    std::vector<JobHandle<void>> awaiters;
    for (int i = 0; i < 3; ++i) {
        awaiters.push_back(spawn(mainExecutor(), [&]() -> Task<void> {
            try {
                seen << co_await job.value();
            } catch (const std::runtime_error &error) {
                seen << QString::fromUtf8(error.what());
            }
        }));
    }
    clock.advance(0.5);
    QVERIFY(seen.isEmpty());
    clock.advance(0.5);
    const QString expected = fails ? QStringLiteral("failed") : QStringLiteral("done");
    QCOMPARE(seen, (QStringList{expected, expected, expected}));
}

void TaskTest::manyAwaitersShareTheValueOrTheError_data()
{
    QTest::addColumn<bool>("fails");
    QTest::newRow("value") << false;
    QTest::newRow("error") << true;
}

// The worker finishes at 2, and the waiter is cancelled at 1. At 1.5 the waiter must still be
// waiting; at 2 it gets the worker's 5 and returns it although it is cancelled. The cancellation
// must not spread from the waiter to the worker either.
void TaskTest::awaiterCancellationDoesNotEndTheWaitForAJob()
{
    ManualClock clock;
    auto worker = spawn(mainExecutor(), [&]() -> Task<int> {
        co_await clock.sleep(2);
        co_return 5;
    });
    bool cancelledWhileWaiting = false;
    auto waiter = spawn(mainExecutor(), [&]() -> Task<int> {
        // Seen through the clean-up form: a plain await would end the cancelled waiter with
        // CancellationError once the worker is done.
        const Outcome<int> value = co_await attemptEvenIfCancelled(worker.value());
        cancelledWhileWaiting = co_await isCancelled();
        co_return value.get();
    });
    clock.advance(1);
    waiter.cancel();
    clock.advance(0.5);
    QVERIFY(!waiter.isFinished());
    clock.advance(0.5);
    QCOMPARE(jobResult(waiter), 5);
    QVERIFY(cancelledWhileWaiting);
    QVERIFY(!worker.isCancelled());
}

void TaskTest::droppedHandleNeitherCancelsNorWaits()
{
    ManualClock clock;
    bool ran = false;
    {
        auto job = spawn(mainExecutor(), [&]() -> Task<void> {
            co_await clock.sleep(1);
            ran = true;
        });
        clock.advance(0.5);
        // Gives up the only handle at 0.5, while the job is asleep. The job must neither stop nor
        // hold up the end of the block, and it still wakes at 1.
        job = JobHandle<void>();
    }
    QVERIFY(!ran);
    clock.advance(0.5);
    QVERIFY(ran);
}

void TaskTest::childTaskSharesTheJobCancellation()
{
    ManualClock clock;
    bool childCaught = false;
    auto child = [&]() -> Task<int> {
        try {
            co_await clock.sleep(10);
        } catch (const CancellationError &) {
            childCaught = true;
            // Passing the error on is what ends the job as cancelled. If it were swallowed here,
            // the child would return 1 and the job would finish with a value.
            throw;
        }
        co_return 1;
    };
    auto job = spawn(mainExecutor(), [&]() -> Task<int> { co_return co_await child(); });
    clock.advance(1);
    job.cancel();
    drainMainExecutor();
    QVERIFY(childCaught);
    QVERIFY(job.isFinished());
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
}

void TaskTest::spawnedJobsKeepRunningWhenTheSpawnerIsCancelled()
{
    ManualClock clock;
    // Kept outside the outer job so that the test can still ask about the inner one after the
    // outer has ended.
    JobHandle<void> inner;
    bool innerDone = false;
    auto outer = spawn(mainExecutor(), [&]() -> Task<void> {
        inner = spawn(mainExecutor(), [&]() -> Task<void> {
            co_await clock.sleep(2);
            innerDone = true;
        });
        co_await clock.sleep(5);
    });
    clock.advance(1);
    outer.cancel();
    // The clock is now at 2. The outer job would have slept until 5 and is finished only because
    // of the cancellation, while the inner job woke at its normal time.
    clock.advance(1);
    QVERIFY(outer.isFinished());
    QVERIFY(!inner.isCancelled());
    QVERIFY(innerDone);
}

void TaskTest::childOnSerialExecutorResumesParentOnMainThread()
{
    SerialExecutor serial(QStringLiteral("worker"));
    QThread *childThread = nullptr;
    QThread *parentThread = nullptr;
    auto child = [&]() -> Task<int> {
        // Moves only the child to the worker thread. The parent is not affected and continues on
        // the executor it was spawned on.
        co_await resumeOn(serial);
        childThread = QThread::currentThread();
        co_return 3;
    };
    auto job = spawn(mainExecutor(), [&]() -> Task<int> {
        const int value = co_await child();
        parentThread = QThread::currentThread();
        co_return value;
    });
    // The way back to the parent goes through the main executor, so the event loop has to run;
    // blocking this thread would stop the job from finishing.
    QTRY_VERIFY(job.isFinished());
    QCOMPARE(jobResult(job), 3);
    QCOMPARE(childThread, serial.thread());
    QCOMPARE(parentThread, QThread::currentThread());
}

void TaskTest::serialExecutorRunsWorkInOrderOnItsThread()
{
    // Declared outside the block because the worker fills it until the executor is destroyed. The
    // entries are read only after that, when the thread has stopped, so they need no lock.
    QStringList log;
    QThread *ranOn = nullptr;
    {
        SerialExecutor serial;
        for (int i = 0; i < 100; ++i)
            serial.post([&, i] {
                log << QString::number(i);
                ranOn = QThread::currentThread();
            });
        QVERIFY(ranOn != QThread::currentThread());
        // Destruction runs what was posted before stopping the thread.
    }
    // All 100 entries must be there and in the order of posting, including those still queued when
    // the destructor began.
    QCOMPARE(log.size(), 100);
    for (int i = 0; i < 100; ++i)
        QCOMPARE(log.at(i), QString::number(i));
}

// Shows how a job can outlive the objects it works on. It holds only weak references, both owners
// go away at 0.5 while it sleeps, and on waking at 1 it must check before it touches either of
// them.
void TaskTest::ownerDestroyedWhileJobSuspended()
{
    ManualClock clock;
    auto owner = std::make_unique<QObject>();
    auto shared = std::make_shared<QStringList>();
    bool ended = false;
    auto job = spawn(mainExecutor(),
                     [&ended, &clock, self = QPointer<QObject>(owner.get()),
                      weak = std::weak_ptr<QStringList>(shared)]() -> Task<void> {
                         co_await clock.sleep(1);
                         // Set before the check, so the test can tell that the job did wake and
                         // left by itself.
                         ended = true;
                         if (!self)
                             co_return;
                         self->setObjectName(QStringLiteral("touched"));
                         if (auto list = weak.lock())
                             *list << QStringLiteral("touched");
                     });
    clock.advance(0.5);
    owner.reset();
    shared.reset();
    clock.advance(0.5);
    QVERIFY(ended);
    QVERIFY(job.isFinished());
}

// Each child finishes without suspending. If every such finish resumed the parent through a nested
// call, 200000 of them would overflow the stack.
void TaskTest::manyChildrenFinishingAtOnceDoNotExhaustTheStack()
{
    auto child = [](int value) -> Task<int> { co_return value % 3; };
    auto job = spawn(mainExecutor(), [&]() -> Task<long long> {
        long long sum = 0;
        for (int i = 0; i < 200000; ++i)
            sum += co_await child(i);
        co_return sum;
    });
    // The values repeat 0, 1, 2. The first 199998 children form 66666 groups that add 3 each,
    // giving 199998, and the last two add 0 and 1.
    QCOMPARE(jobResult(job), 199999LL);
}

void TaskTest::unawaitedErrorIsReported()
{
#ifdef NDEBUG
    QSKIP("Release builds drop unawaited errors.");
#endif
    // Besides hiding the expected warning, this makes the test fail if the warning never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("no one awaited.*lost value")));
    // The handle is thrown away at once, so no one can ever await the error.
    spawn(mainExecutor(), []() -> Task<void> {
        throw std::runtime_error("lost value");
        co_return;
    });
    drainMainExecutor();
}

void TaskTest::awaitedErrorIsNotReported()
{
    // Turns the warning into a failure for the rest of this test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("no one awaited")));
    auto failing = spawn(mainExecutor(), []() -> Task<void> {
        throw std::runtime_error("seen");
        co_return;
    });
    // Fetching the result counts as awaiting, so this error has been seen.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, jobResult(failing));
    ManualClock clock;
    auto cancelled = spawn(mainExecutor(), [&]() -> Task<void> { co_await clock.sleep(1); });
    drainMainExecutor();
    // This job ends by cancellation and is never awaited, which must not be reported as a lost
    // error.
    cancelled.cancel();
    // Both handles are dropped and the executor drained inside the test, so that a report caused
    // by either step would still be caught here.
    cancelled = JobHandle<void>();
    failing = JobHandle<void>();
    drainMainExecutor();
}

QTEST_GUILESS_MAIN(TaskTest)
#include "tst_task.moc"
