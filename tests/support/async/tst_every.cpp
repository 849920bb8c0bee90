/*
 * Checks a periodic loop against a hand-moved clock, so that every tick time is exact and no real
 * time passes. Each test spawns the loop as a job on the main executor and drains once so that it
 * reaches its first sleep. It then advances the clock and compares the recorded ticks. The tick
 * decides whether the loop goes on, and cancelling the job is the other way to stop it.
 */
#include "support/DrainMainExecutor.h"

#include "support/async/Every.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"
#include "support/async/YieldNow.h"

#include <QList>
#include <QTest>

#include <memory>

using namespace tarvex;

// The periodic loop behind the lesson clock, the resume countdown, the capture monitor and the
// connection watchdog.
class EveryTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { drainMainExecutor(); }

    void ticksEachPeriodUntilTheTickDeclines()
    {
        // The drain leaves the job asleep until 0.25, so advancing to 0.2 ticks nothing. Going on
        // to 2.2 ticks at 0.25, 0.5 and 0.75; the third tick finds 3 < 3 false and ends the loop,
        // leaving no sleeper behind.
        ManualClock clock;
        QList<double> ticks;
        // What a tick captures is released exactly once, when the loop's job ends.
        auto owner = std::make_shared<int>(0);
        auto job = spawn(mainExecutor(), [&, weak = std::weak_ptr<int>(owner)]() -> Task<void> {
            auto tick = [&, held = weak.lock()] {
                ticks << clock.now();
                return ticks.size() < 3;
            };
            co_await every(clock, 0.25, tick);
        });
        drainMainExecutor();
        clock.advance(0.2);
        QCOMPARE(ticks, QList<double>{});
        clock.advance(2.0);
        QCOMPARE(ticks, (QList<double>{0.25, 0.5, 0.75}));
        QVERIFY(job.isFinished());
        QCOMPARE(clock.sleeperCount(), 0);
        drainMainExecutor();
        QCOMPARE(owner.use_count(), 1);
    }

    void anAsynchronousTickDelaysTheNextPeriod()
    {
        ManualClock clock;
        QList<double> ticks;
        auto job = spawn(mainExecutor(), [&]() -> Task<void> {
            // A period starts when the previous tick has finished. The first tick runs from 1.0 to
            // 1.5, so the second comes at 2.5, not 2.0.
            auto tick = [&]() -> Task<bool> {
                ticks << clock.now();
                co_await clock.sleep(0.5);
                co_return ticks.size() < 2;
            };
            co_await every(clock, 1.0, tick);
        });
        drainMainExecutor();
        clock.advance(5.0);
        QCOMPARE(ticks, (QList<double>{1.0, 2.5}));
        QVERIFY(job.isFinished());
    }

    void cancellationEndsTheLoopQuietly_data()
    {
        QTest::addColumn<bool>("duringTheSleep");
        QTest::newRow("during the sleep") << true;
        QTest::newRow("from within a tick") << false;
    }

    void cancellationEndsTheLoopQuietly()
    {
        QFETCH(bool, duringTheSleep);
        ManualClock clock;
        int ticks = 0;
        // Declared before the spawn so that the tick can cancel its own job through this
        // reference.
        JobHandle<void> job;
        job = spawn(mainExecutor(), [&]() -> Task<void> {
            auto tick = [&] {
                ++ticks;
                if (!duringTheSleep)
                    job.cancel();
                return true;
            };
            co_await every(clock, 1.0, tick);
        });
        drainMainExecutor();
        clock.advance(1.0);
        if (duringTheSleep)
            job.cancel();
        drainMainExecutor();
        // Time moves on to 4.0, where an uncancelled loop would have ticked again, so a count of 1
        // shows that it stopped.
        clock.advance(3.0);
        QVERIFY(job.isFinished());
        QCOMPARE(ticks, 1);
        bool threw = false;
        auto check = spawn(mainExecutor(), [&]() -> Task<void> {
            try {
                co_await job.value();
            } catch (...) {
                threw = true;
            }
        });
        drainMainExecutor();
        QVERIFY(check.isFinished());
        QVERIFY(!threw);
    }
};

QTEST_GUILESS_MAIN(EveryTest)
#include "tst_every.moc"
