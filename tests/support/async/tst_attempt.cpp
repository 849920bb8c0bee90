/*
 * Runs small tasks through the attempt family and checks which endings reach the awaiting code as
 * an Outcome and which still end its job. The coroutine helpers supply a value, an exception, a
 * timed sleep and a void run. Most tests spawn a job on the main executor, await the attempt
 * inside it and read the result with jobResult. The table-driven test also moves a manual clock by
 * hand, so the order of cancellation and wake-up is fixed. The last two tests need no job, since
 * attemptNow and errorAs work synchronously.
 */
#include "support/DrainMainExecutor.h"
#include "support/JobResult.h"

#include "support/async/Attempt.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QTest>

#include <memory>
#include <optional>
#include <stdexcept>

using namespace tarvex;

namespace {

// By-value parameters live in the coroutine frame, so the frame counts as an owner of `held` until
// it is destroyed.
Task<QString> answer(QString text, std::shared_ptr<int> held)
{
    static_cast<void>(held);
    co_return text + QStringLiteral("!");
}

Task<int> failing()
{
    throw std::runtime_error("refused");
    // Never reached, but it makes this function a coroutine. Without it the exception would leave
    // at the call itself, before attempt had a task to await.
    co_return 0;
}

Task<int> sleepThen(ManualClock &clock, int value)
{
    co_await clock.sleep(5);
    co_return value;
}

Task<void> nothing(int &runs)
{
    ++runs;
    co_return;
}

} // namespace

// `attempt` hands a task's ending to the awaiter as a value instead of an exception.
class AttemptTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and data row, so resumptions still queued do not
    // run during the next one.
    void cleanup() { drainMainExecutor(); }

    void aValueArrivesAsItsOutcome()
    {
        auto held = std::make_shared<int>(0);
        auto job = spawn(mainExecutor(), [&]() -> Task<QString> {
            // Temporary and moved arguments are awaited directly.
            const Outcome<QString> outcome =
                co_await attempt(answer(QStringLiteral("yes"), std::shared_ptr<int>(held)));
            // An unexpected outcome turns into an empty string, which fails the comparison below.
            co_return outcome.hasValue() && !outcome.failed() ? outcome.value() : QString();
        });
        QCOMPARE(jobResult(job), QStringLiteral("yes!"));
        // Back to 1 means the frame and the temporary argument both gave up their copies; a leaked
        // frame would keep the count at 2.
        QCOMPARE(held.use_count(), 1);
    }

    void aVoidTaskRunsOnce()
    {
        int runs = 0;
        auto job = spawn(mainExecutor(), [&]() -> Task<bool> {
            const Outcome<void> outcome = co_await attempt(nothing(runs));
            co_return outcome.hasValue() && !outcome.error();
        });
        QVERIFY(jobResult(job));
        QCOMPARE(runs, 1);
    }

    void anErrorIsHeldNotThrown()
    {
        auto job = spawn(mainExecutor(), [&]() -> Task<QString> {
            const Outcome<int> outcome = co_await attempt(failing());
            // Checked before the rethrow, because std::rethrow_exception must not be given a null
            // pointer.
            if (!outcome.failed() || outcome.hasValue())
                co_return QString();
            try {
                std::rethrow_exception(outcome.error());
            } catch (const std::runtime_error &error) {
                co_return QString::fromUtf8(error.what());
            }
        });
        QCOMPARE(jobResult(job), QStringLiteral("refused"));
    }

    void ownCancellationOrAnOutcome_data()
    {
        QTest::addColumn<bool>("awaitsAnotherJob");
        QTest::addColumn<bool>("evenIfCancelled");
        QTest::addColumn<bool>("cancelsItself");
        // "ended": the awaiting job stops at the attempt; "cancellation" or "value": the outcome.
        QTest::addColumn<QString>("expected");
        QTest::newRow("own cancellation ends the job") << false << false << true << "ended";
        QTest::newRow("clean-up sees its own cancellation")
            << false << true << true << "cancellation";
        QTest::newRow("another job's cancellation is an outcome")
            << true << false << false << "cancellation";
        QTest::newRow("a value after the cancellation ends the job")
            << true << false << true << "ended";
        QTest::newRow("clean-up gets a value that comes after its cancellation")
            << true << true << true << "value";
    }

    // The awaiting job's own cancellation travels through attempt as an error, unless the
    // caller is clean-up that asks to see it; a cancellation that is not its own is an outcome.
    void ownCancellationOrAnOutcome()
    {
        QFETCH(bool, awaitsAnotherJob);
        QFETCH(bool, evenIfCancelled);
        QFETCH(bool, cancelsItself);
        QFETCH(QString, expected);
        ManualClock clock;
        // Yields 7, while the job's own sleep yields 8, so a value also tells which work it came
        // from.
        auto other = spawn(mainExecutor(), [&]() -> Task<int> { return sleepThen(clock, 7); });
        // Stays empty when the co_await throws, because the assignment is then never reached.
        std::optional<Outcome<int>> seen;
        auto job = spawn(mainExecutor(), [&]() -> Task<void> {
            if (awaitsAnotherJob && evenIfCancelled)
                seen = co_await attemptEvenIfCancelled(other.value());
            else if (awaitsAnotherJob)
                seen = co_await attempt(other.value());
            else if (evenIfCancelled)
                seen = co_await attemptEvenIfCancelled(sleepThen(clock, 8));
            else
                seen = co_await attempt(sleepThen(clock, 8));
        });
        // Lets both jobs start and suspend first, so the cancellation meets a wait in progress.
        drainMainExecutor();
        if (cancelsItself)
            job.cancel();
        else
            other.cancel();
        // Cancelling the job does not stop `other`. In the rows where the job awaits it and
        // cancels itself, the clock going from 0 to 5 wakes `other`, which returns 7; attempt then
        // ends the job, while attemptEvenIfCancelled delivers the 7.
        clock.advance(5);
        drainMainExecutor();
        QVERIFY(job.isFinished());
        if (expected == u"ended") {
            QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(job));
            QVERIFY(!seen);
            return;
        }
        // Throws if the job ended with an error, so passing this line shows that the ending stayed
        // inside the outcome.
        jobResult(job);
        QVERIFY(seen);
        if (expected == u"value") {
            QVERIFY(seen->hasValue());
            QCOMPARE(seen->value(), 7);
        } else {
            QVERIFY(isCancellation(seen->error()));
            // Tells the two sources apart: the job is cancelled in the clean-up row, but untouched
            // when only `other` was cancelled.
            QCOMPARE(job.isCancelled(), cancelsItself);
        }
    }

    // Work that does not suspend ends in an outcome too, at once.
    void workWithoutSuspensionEndsAtOnce()
    {
        const Outcome<int> value = attemptNow([] { return 7; });
        QVERIFY(value.hasValue());
        QCOMPARE(value.value(), 7);
        const Outcome<void> refused = attemptNow([] { throw std::runtime_error("refused"); });
        QVERIFY(refused.failed());
        QVERIFY(errorAs<std::runtime_error>(refused.error()).has_value());
    }

    // An error is told apart by its type, a derived one included, without a catch block.
    void anErrorIsReadAsItsType()
    {
        const std::exception_ptr refused =
            std::make_exception_ptr(std::invalid_argument("refused"));
        QCOMPARE(QString::fromUtf8(errorAs<std::invalid_argument>(refused)->what()),
                 QStringLiteral("refused"));
        // std::invalid_argument derives from std::logic_error, so asking for the base type matches
        // too.
        QVERIFY(errorAs<std::logic_error>(refused).has_value());
        QVERIFY(!errorAs<CancellationError>(refused).has_value());
        // A null exception pointer, meaning no error, gives an empty result for whatever type is
        // asked.
        QVERIFY(!errorAs<std::invalid_argument>(std::exception_ptr()).has_value());
    }
};

QTEST_GUILESS_MAIN(AttemptTest)
#include "tst_attempt.moc"
