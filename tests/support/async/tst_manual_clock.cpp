/*
 * Checks that a hand-moved clock steps from deadline to deadline instead of jumping to the end of
 * an advance. Jobs on the main executor sleep on the clock and log the time they see on waking, so
 * the log shows both the order and the moment of each wake. An advance also runs queued work,
 * before the first step and between steps, which is why most tests here call it without draining
 * first.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QStringList>
#include <QTest>

#include <vector>

using namespace tarvex;

// The test clock: time moves only by advance(), which wakes sleepers in deadline order.
class ManualClockTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void advanceWakesSleepersInDeadlineOrder_data();
    void advanceWakesSleepersInDeadlineOrder();
    void workPostedByASleeperRunsBeforeTheNextWakes();
    void periodicSleepTicksWithinOneAdvance();
    void reachedDeadlineDoesNotSuspend();
    void advanceStartsQueuedOperationsFirst();
};

void ManualClockTest::cleanup()
{
    drainMainExecutor();
}

void ManualClockTest::advanceWakesSleepersInDeadlineOrder_data()
{
    QTest::addColumn<QList<double>>("deadlines");
    QTest::addColumn<double>("step");
    QTest::addColumn<QStringList>("woken");
    QTest::addColumn<double>("nowAfter");

    const QList<double> deadlines{3, 1, 2.5, 1};
    // Each entry is the job's index and the time it woke. Jobs 1 and 3 share deadline 1 and wake
    // in the order they went to sleep. The clock ends at 5, the full step, and not at the last
    // deadline.
    QTest::newRow("all") << deadlines << 5.0 << QStringList{"1@1", "3@1", "2@2.5", "0@3"} << 5.0;
    QTest::newRow("part") << deadlines << 2.0 << QStringList{"1@1", "3@1"} << 2.0;
    QTest::newRow("exact deadline")
        << deadlines << 2.5 << QStringList{"1@1", "3@1", "2@2.5"} << 2.5;
    QTest::newRow("none") << deadlines << 0.5 << QStringList{} << 0.5;
}

void ManualClockTest::advanceWakesSleepersInDeadlineOrder()
{
    QFETCH(QList<double>, deadlines);
    QFETCH(double, step);
    QFETCH(QStringList, woken);
    QFETCH(double, nowAfter);

    ManualClock clock;
    QStringList log;
    std::vector<JobHandle<void>> jobs;
    for (int i = 0; i < deadlines.size(); ++i) {
        // The index is copied because the job first runs after the loop variable is gone.
        jobs.push_back(spawn(mainExecutor(), [&, i]() -> Task<void> {
            co_await clock.sleepUntil(deadlines.at(i));
            log << QStringLiteral("%1@%2").arg(i).arg(clock.now());
        }));
    }
    clock.advance(step);
    QCOMPARE(log, woken);
    QCOMPARE(clock.now(), nowAfter);
    // With step 2, two of the four jobs have woken and two are still asleep.
    QCOMPARE(clock.sleeperCount(), deadlines.size() - woken.size());
    for (auto &job : jobs)
        job.cancel();
}

void ManualClockTest::workPostedByASleeperRunsBeforeTheNextWakes()
{
    ManualClock clock;
    QStringList log;
    auto first = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await clock.sleepUntil(1);
        mainExecutor().post([&] { log << QStringLiteral("posted at %1").arg(clock.now()); });
    });
    auto second = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await clock.sleepUntil(2);
        log << QStringLiteral("second at %1").arg(clock.now());
    });
    clock.advance(3);
    // Had the clock moved to 2 before running the posted work, the first entry would read "posted
    // at 2".
    QCOMPARE(log, (QStringList{"posted at 1", "second at 2"}));
}

void ManualClockTest::periodicSleepTicksWithinOneAdvance()
{
    ManualClock clock;
    QList<double> ticks;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        for (int i = 0; i < 10; ++i) {
            co_await clock.sleep(0.25);
            ticks << clock.now();
        }
    });
    clock.advance(1);
    // Each new sleep counts from the wake before it, and the one that ends exactly at 1.0 is
    // included. Quarters are exact in binary, so the sums carry no rounding error.
    QCOMPARE(ticks, (QList<double>{0.25, 0.5, 0.75, 1.0}));
    job.cancel();
}

void ManualClockTest::reachedDeadlineDoesNotSuspend()
{
    // The clock starts at 4, so both sleeps are already due and the job runs straight through
    // ahead of "other".
    ManualClock clock(4);
    QStringList log;
    auto sleeper = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await clock.sleepUntil(4);
        co_await clock.sleep(0);
        log << QStringLiteral("slept");
    });
    auto other = spawn(mainExecutor(), [&]() -> Task<void> {
        log << QStringLiteral("other");
        co_return;
    });
    drainMainExecutor();
    QCOMPARE(log, (QStringList{"slept", "other"}));
}

void ManualClockTest::advanceStartsQueuedOperationsFirst()
{
    ManualClock clock;
    bool woke = false;
    auto job = spawn(mainExecutor(), [&]() -> Task<void> {
        co_await clock.sleep(1);
        woke = true;
    });
    // Not drained: the job has not reached its sleep yet when advance() is called.
    clock.advance(1);
    // The job has to fall asleep at time 0 to wake at 1. Had the clock moved first, the sleep
    // would have run from 1 to 2 and the flag would still be false.
    QVERIFY(woke);
}

QTEST_GUILESS_MAIN(ManualClockTest)
#include "tst_manual_clock.moc"
