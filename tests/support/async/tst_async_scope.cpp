#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/AsyncScope.h"
#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/Latch.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QStringList>
#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace tarvex;

namespace {

// An owner as the product writes one: a scope member, jobs that touch the owner only while the
// scope says they are still wanted.
class Owner
{
public:
    explicit Owner(ManualClock &clock) : m_clock(clock) { }

    // Sleeps, then records `name` on the owner unless the work went stale meanwhile.
    JobHandle<void> start(QString name, std::shared_ptr<int> held = {})
    {
        return m_scope.spawn([this, name, held]() -> Task<void> {
            co_await m_clock.sleep(1);
            finished << name;
        });
    }

    AsyncScope m_scope{mainExecutor()};
    QStringList finished;

private:
    ManualClock &m_clock;
};

} // namespace

// The owner-scoped jobs behind every controller: an epoch that cancels what it leaves behind,
// jobs that end with their owner, and the "still wanted?" answer after a suspension.
class AsyncScopeTest : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { drainMainExecutor(); }

    void advancingCancelsOnlyTheJobsOfEarlierEpochs()
    {
        ManualClock clock;
        Owner owner(clock);
        const JobHandle<void> old = owner.start(QStringLiteral("old"));
        const AsyncScope::Stamp before = owner.m_scope.stamp();
        drainMainExecutor();
        owner.m_scope.advance();
        const JobHandle<void> fresh = owner.start(QStringLiteral("fresh"));
        const AsyncScope::Stamp after = owner.m_scope.stamp();

        QVERIFY(old.isCancelled());
        QVERIFY(!fresh.isCancelled());
        QVERIFY(!before.isCurrent());
        QVERIFY(after.isCurrent());
        clock.advance(1);
        QCOMPARE(owner.finished, QStringList{QStringLiteral("fresh")});
        QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(old));
        jobResult(fresh);

        // A job that has finished has left the scope: a later advance does not reach it.
        owner.m_scope.advance();
        QVERIFY(!fresh.isCancelled());
    }

    void jobsEndWithTheirOwner()
    {
        ManualClock clock;
        auto owner = std::make_unique<Owner>(clock);
        auto held = std::make_shared<int>(0);
        const JobHandle<void> sleeping = owner->start(QStringLiteral("sleeping"), held);
        const AsyncScope::Stamp stamp = owner->m_scope.stamp();
        drainMainExecutor();
        QCOMPARE(clock.sleeperCount(), 1);
        // A job that has not begun yet never runs: its body would meet a destroyed owner.
        const JobHandle<void> queued = owner->start(QStringLiteral("queued"), held);

        owner.reset();
        QVERIFY(sleeping.isCancelled());
        QVERIFY(queued.isCancelled());
        QVERIFY(!stamp.isCurrent());
        drainMainExecutor();
        QVERIFY(sleeping.isFinished());
        QVERIFY(queued.isFinished());
        QCOMPARE(clock.sleeperCount(), 0);
        QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(queued));
        // What the jobs held is released with them.
        QCOMPARE(held.use_count(), 1);
    }

    void stillWantedAfterASuspension_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<bool>("wanted");
        QTest::newRow("nothing changed") << QStringLiteral("nothing") << true;
        QTest::newRow("the scope advanced") << QStringLiteral("advance") << false;
        QTest::newRow("the owner is gone") << QStringLiteral("end") << false;
        QTest::newRow("the awaiting job was cancelled") << QStringLiteral("cancel") << false;
    }

    void stillWantedAfterASuspension()
    {
        QFETCH(QString, meanwhile);
        QFETCH(bool, wanted);
        // The question is asked by a job that is not the scope's own (a caller awaiting one of
        // the owner's operations), across a wait that cancellation does not interrupt.
        auto scope = std::make_unique<AsyncScope>(mainExecutor());
        const Latch<void> reply;
        std::optional<bool> answer;
        std::optional<bool> current;
        const AsyncScope::Stamp stamp = scope->stamp();
        auto caller = spawn(mainExecutor(), [&]() -> Task<void> {
            // Clean-up that runs on past its job's cancellation is where the job's
            // cancellation has to be asked for.
            static_cast<void>(co_await attemptEvenIfCancelled(reply.value()));
            answer = co_await stamp.stillWanted();
            current = stamp.isCurrent();
        });
        drainMainExecutor();
        if (meanwhile == u"advance")
            scope->advance();
        else if (meanwhile == u"end")
            scope.reset();
        else if (meanwhile == u"cancel")
            caller.cancel();
        reply.resolve();
        jobResult(caller);
        QCOMPARE(answer, std::optional(wanted));
        // The synchronous question leaves the job's cancellation out.
        QCOMPARE(current, std::optional(wanted || meanwhile == u"cancel"));
    }

    void aDefaultStampIsNeverCurrent() { QVERIFY(!AsyncScope::Stamp().isCurrent()); }

    void aGuardLowersOnEveryWayOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("lowered");
        QTest::newRow("the operation returns") << QStringLiteral("return") << 1;
        QTest::newRow("the operation throws") << QStringLiteral("throw") << 1;
        QTest::newRow("its caller gives up at the wait") << QStringLiteral("cancel") << 1;
        QTest::newRow("it lowers sooner, and only once") << QStringLiteral("early") << 1;
        QTest::newRow("the owner moved on") << QStringLiteral("advance") << 1;
        QTest::newRow("the owner is gone") << QStringLiteral("end") << 0;
        QTest::newRow("its job is cancelled before it began") << QStringLiteral("unstarted") << 1;
    }

    // A busy flag raised before a wait comes down however the operation ends; a guard that
    // outlives its owner touches nothing.
    void aGuardLowersOnEveryWayOut()
    {
        QFETCH(QString, way);
        QFETCH(int, lowered);
        ManualClock clock;
        auto scope = std::make_unique<AsyncScope>(mainExecutor());
        auto busy = std::make_shared<int>(0);
        // Counts the lowerings, and refuses to run for an owner that is gone.
        const auto lower = [busy, &scope] {
            QVERIFY(scope);
            --*busy;
        };
        // An operation of the owner, awaited by a caller's job.
        const auto operation = [&]() -> Task<void> {
            ++*busy;
            AsyncScope::Guard guard = scope->lowerOnExit(lower);
            if (way == u"early") {
                guard.lower();
                guard.lower();
            }
            co_await clock.sleep(1);
            if (way == u"throw")
                throw std::runtime_error("refused");
        };
        JobHandle<void> caller;
        if (way == u"unstarted") {
            // Raised by the job's starter, lowered by the guard its callable holds.
            ++*busy;
            caller = spawn(mainExecutor(),
                           [guard = scope->lowerOnExit(lower)]() -> Task<void> { co_return; });
            caller.cancel();
        } else {
            caller = spawn(mainExecutor(), [&operation]() -> Task<void> { co_await operation(); });
        }
        drainMainExecutor();
        if (way == u"cancel")
            caller.cancel();
        else if (way == u"advance")
            scope->advance();
        else if (way == u"end")
            scope.reset();
        clock.advance(1);
        drainMainExecutor();
        QVERIFY(caller.isFinished());
        QCOMPARE(*busy, 1 - lowered);
        if (way == u"throw")
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, jobResult(caller));
    }
};

QTEST_GUILESS_MAIN(AsyncScopeTest)
#include "tst_async_scope.moc"
