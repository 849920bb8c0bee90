/*
 * Checks that real clocks wake a job no earlier than its deadline and that a cancelled sleep gives
 * up its timer. The two sleep tests take a clock factory from their data rows, so one body covers
 * both clocks. They detect leftovers by counting timer objects under the application, so an
 * unrelated timer parked there would upset them. The remaining tests compare clock readings with
 * the system's own time or an injected source.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/CancellationError.h"
#include "support/async/ContinuousClock.h"
#include "support/async/MainExecutor.h"
#include "support/async/Spawn.h"
#include "support/async/SystemClock.h"
#include "support/async/WallClock.h"

#include <QSocketNotifier>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>

using namespace tarvex;

using ClockFactory = std::function<std::unique_ptr<Clock>()>;
// Test data columns carry only types known to Qt's meta-type system. A factory is passed because a
// unique_ptr cannot be copied into a row.
Q_DECLARE_METATYPE(ClockFactory)

// The real clocks. Their sleeps are kept to a few milliseconds: this is the one place where the
// timers themselves are under test.
class ClocksTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void sleepWakesOnTheMainThreadAfterTheDeadline_data();
    void sleepWakesOnTheMainThreadAfterTheDeadline();
    void cancelledSleepEndsAtOnceAndReleasesItsTimer_data();
    void cancelledSleepEndsAtOnceAndReleasesItsTimer();
    void continuousClockCountsBootTime();
    void wallClockSources();
};

namespace {

void addClocks()
{
    QTest::addColumn<ClockFactory>("makeClock");
    QTest::newRow("system") << ClockFactory([] { return std::make_unique<SystemClock>(); });
    QTest::newRow("continuous") << ClockFactory([] { return std::make_unique<ContinuousClock>(); });
}

// The clocks park their pending timers under the application object.
int timersOfTheApplication()
{
    const QCoreApplication *app = QCoreApplication::instance();
    // Counts socket notifiers as well as timers, so a sleep that waits on a file descriptor is
    // seen too.
    return static_cast<int>(
        app->findChildren<QTimer *>(Qt::FindDirectChildrenOnly).size() +
        app->findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly).size());
}

} // namespace

void ClocksTest::cleanup()
{
    drainMainExecutor();
}

void ClocksTest::sleepWakesOnTheMainThreadAfterTheDeadline_data()
{
    addClocks();
}

void ClocksTest::sleepWakesOnTheMainThreadAfterTheDeadline()
{
    QFETCH(ClockFactory, makeClock);
    const std::unique_ptr<Clock> clock = makeClock();
    const double deadline = clock->now() + 0.005;
    auto job = spawn(mainExecutor(), [&]() -> Task<double> {
        co_await clock->sleepUntil(deadline);
        co_return clock->now();
    });
    QTRY_VERIFY(job.isFinished());
    QVERIFY(jobResult(job) >= deadline);
    // Polled, so the timer object may also be released in a later turn of the event loop than the
    // job's end.
    QTRY_COMPARE(timersOfTheApplication(), 0);
}

void ClocksTest::cancelledSleepEndsAtOnceAndReleasesItsTimer_data()
{
    addClocks();
}

void ClocksTest::cancelledSleepEndsAtOnceAndReleasesItsTimer()
{
    QFETCH(ClockFactory, makeClock);
    const std::unique_ptr<Clock> clock = makeClock();
    // An hour cannot pass within the test, so only the cancellation can end this sleep.
    auto job = spawn(mainExecutor(), [&]() -> Task<void> { co_await clock->sleep(3600); });
    drainMainExecutor();
    // Shows that the sleep did park a timer; otherwise the final count of 0 would prove nothing.
    QCOMPARE(timersOfTheApplication(), 1);
    job.cancel();
    drainMainExecutor();
    QVERIFY(job.isFinished());
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
    QCOMPARE(timersOfTheApplication(), 0);
}

void ClocksTest::continuousClockCountsBootTime()
{
    timespec before{};
    ::clock_gettime(CLOCK_BOOTTIME, &before);
    const double now = ContinuousClock().now();
    // tv_sec drops the fraction: a reading of 100.7 allows results from 100 up to, but not
    // including, 160. A clock that left out an hour of suspend would fall below that range.
    QVERIFY(now >= static_cast<double>(before.tv_sec));
    QVERIFY(now < static_cast<double>(before.tv_sec) + 60);
    QVERIFY(ContinuousClock().now() >= now);
}

void ClocksTest::wallClockSources()
{
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const QDateTime now = WallClock().now();
    QVERIFY(now >= before);
    // QDateTime compares instants whatever their time zone, so the check above would also accept
    // local time.
    QCOMPARE(now.timeSpec(), Qt::UTC);

    const QDateTime fixed = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    QCOMPARE(WallClock([fixed] { return fixed; }).now(), fixed);
}

QTEST_GUILESS_MAIN(ClocksTest)
#include "tst_clocks.moc"
