/*
 * Drives a SessionCoordinator through a CoordinatorHarness, whose fake classroom, caption feed and
 * store let the tests inject reports and read back what happened. A test first brings the lesson
 * into a phase, then calls the coordinator, and calls run() where queued work has to finish before
 * the result can be read. State that must change at once is compared before that run(), and the
 * outcome after it. Two tests also use a plain source, for which refreshing the service state and
 * losing the account have no effect. Each test builds its own harness, so nothing carries over.
 */
#include "support/CoordinatorHarness.h"

#include <QTest>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::SessionPhase)

// What the classroom service's state reports do to a lesson, the user's refresh of that state,
// the loss of the signed-in account, and the forgetting of a finished lesson.
class SessionCoordinatorControlTest : public QObject
{
    Q_OBJECT
private slots:
    void synchronizeControl_data();
    void synchronizeControl();
    void pendingNotificationBlocksResume();
    void refreshAsksTheServiceOnce();
    void accountLossHidesCaptionsFirst();
    void forgettingALessonRaisesRevisionsOnce();
};

// firstReport is an optional earlier report that sets up a state for report to change. The last
// two columns are what the coordinator should then show, which can differ from what was reported.
void SessionCoordinatorControlTest::synchronizeControl_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<std::optional<CaptionNotice>>("firstReport");
    QTest::addColumn<std::optional<CaptionNotice>>("report");
    QTest::addColumn<std::optional<qint64>>("seconds");
    QTest::addColumn<std::optional<CaptionNotice>>("notice");
    QTest::addColumn<std::optional<qint64>>("remaining");

    const std::optional<CaptionNotice> none;
    const std::optional<qint64> noSeconds;
    const auto waiting = std::optional(CaptionNotice::controlPlaneWaiting);
    const auto network = std::optional(CaptionNotice::networkUnavailable);
    // While live the report is stored, but neither the visible notice nor the countdown changes,
    // so a hold does not disturb a running lesson.
    QTest::newRow("live: only recorded")
        << "live" << none << waiting << std::optional<qint64>(30) << none << noSeconds;
    QTest::newRow("paused: a hold starts a wait")
        << "paused" << none << waiting << std::optional<qint64>(30) << waiting
        << std::optional<qint64>(30);
    QTest::newRow("paused: hold lifted")
        << "paused" << waiting << none << noSeconds << none << noSeconds;
    // The two values go separate ways: the network notice stays visible, yet the 30 seconds from
    // the report are still applied to the wait.
    QTest::newRow("reconnecting: own notice kept, wait applied")
        << "reconnecting" << none << waiting << std::optional<qint64>(30) << network
        << std::optional<qint64>(30);
    QTest::newRow("reconnecting: no report keeps own notice")
        << "reconnecting" << none << none << noSeconds << network << noSeconds;
    // -5 becomes 0, not an absent value: the lesson still counts as waiting, with no time left.
    QTest::newRow("paused: negative wait counts as 0")
        << "paused" << none << waiting << std::optional<qint64>(-5) << waiting
        << std::optional<qint64>(0);
    // The earlier report left 20 seconds. The second has the same notice but no figure, so the old
    // countdown must go and not linger.
    QTest::newRow("paused: wait without figure clears the countdown")
        << "paused" << waiting << waiting << noSeconds << waiting << noSeconds;
    QTest::newRow("paused: pending notification shown")
        << "paused" << none << std::optional(CaptionNotice::controlNotificationPending) << noSeconds
        << std::optional(CaptionNotice::controlNotificationPending) << noSeconds;
}

void SessionCoordinatorControlTest::synchronizeControl()
{
    QFETCH(QString, situation);
    QFETCH(std::optional<CaptionNotice>, firstReport);
    QFETCH(std::optional<CaptionNotice>, report);
    QFETCH(std::optional<qint64>, seconds);
    QFETCH(std::optional<CaptionNotice>, notice);
    QFETCH(std::optional<qint64>, remaining);

    CoordinatorHarness harness;
    QVERIFY(harness.reach(situation));
    SessionCoordinator &coordinator = *harness.coordinator;
    // 20 differs from the seconds in the rows, so a value left over from this first report would
    // show up in the comparison below.
    if (firstReport)
        coordinator.synchronizeControl(firstReport, 20, std::nullopt);
    coordinator.synchronizeControl(report, seconds, QStringLiteral("61000"));

    // The service's own report is kept unchanged in every situation, even where the visible notice
    // is a different one.
    QCOMPARE(coordinator.serverControlNotice(), report);
    QCOMPARE(coordinator.verifiedBillableMs(), std::optional<QString>("61000"));
    QCOMPARE(coordinator.notice(), notice);
    QCOMPARE(coordinator.resumeWaitRemainingSeconds(), remaining);
    // Waiting depends on the report and the phase, not on the seconds: a hold without a figure
    // still waits, and a live lesson never does.
    QCOMPARE(coordinator.isWaitingToResume(),
             report == CaptionNotice::controlPlaneWaiting && situation != QLatin1String("live"));
}

void SessionCoordinatorControlTest::pendingNotificationBlocksResume()
{
    CoordinatorHarness harness;
    QVERIFY(harness.reach(QStringLiteral("paused")));
    // Shows that the paused lesson could resume before the report, so the refusal below comes from
    // the pending notification alone.
    QVERIFY(harness.coordinator->canResume());
    harness.coordinator->synchronizeControl(CaptionNotice::controlNotificationPending, std::nullopt,
                                            std::nullopt);
    QVERIFY(!harness.coordinator->canResume());
    // resume() has to refuse by itself as well, since a caller may not have asked canResume()
    // first.
    QVERIFY(!harness.coordinator->resume());
    // An empty report lifts the block, and the same paused lesson can go on without being paused
    // again.
    harness.coordinator->synchronizeControl(std::nullopt, std::nullopt, std::nullopt);
    QVERIFY(harness.coordinator->resume());
}

void SessionCoordinatorControlTest::refreshAsksTheServiceOnce()
{
    CoordinatorHarness harness;
    // Held before the first refresh, so the request is still unanswered when the second one
    // arrives; with an immediate answer the overlap would not be tested.
    harness.classroom->retryOperation.hold();
    harness.coordinator->refreshServerState();
    harness.coordinator->refreshServerState();
    harness.run();
    QVERIFY(harness.coordinator->refreshingControl());
    // Two refreshes led to one call, and restoreState is not asked for until the retry has been
    // answered.
    QCOMPARE(harness.classroom->calls, QStringList{"retryPendingControl"});
    QVERIFY(harness.classroom->retryOperation.answer());
    harness.run();
    QCOMPARE(harness.classroom->calls, (QStringList{"retryPendingControl", "restoreState"}));
    QVERIFY(!harness.coordinator->refreshingControl());

    CoordinatorHarness plain(CoordinatorHarness::Source::plain);
    plain.coordinator->refreshServerState();
    QVERIFY(!plain.coordinator->refreshingControl());
}

void SessionCoordinatorControlTest::accountLossHidesCaptionsFirst()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const QString text = QStringLiteral("Kept.");
    harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source, text, 0, true, text);
    harness.run();
    QCOMPARE(harness.coordinator->visibleSegments().size(), 1);

    // The order can be seen only from inside the signal: after invalidateAccount() returns, the
    // captions are gone whichever step came first. The handler therefore looks at the captions at
    // the moment the notice changes, and the flag stays false if they are still visible or the
    // notice never comes.
    bool hiddenAtInterruption = false;
    QObject::connect(harness.coordinator.get(), &SessionCoordinator::noticeChanged, [&] {
        if (harness.coordinator->notice() == CaptionNotice::accountInvalidated)
            hiddenAtInterruption = harness.coordinator->visibleSegments().isEmpty();
    });
    const qint64 revision = harness.coordinator->captionRevision();
    harness.coordinator->invalidateAccount();
    QVERIFY(hiddenAtInterruption);
    QVERIFY(harness.coordinator->captionRevision() > revision);
    // The call itself moves the lesson to ending; reaching ended takes the queued work that run()
    // carries out.
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ending);
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
    // The record keeps the owner it had from the start.
    QCOMPARE(harness.store->storedRecords().first().ownerUserID, std::optional<QString>("user-1"));
    // A lesson cut off by the loss of the account is stored as interrupted, not as completed.
    QCOMPARE(harness.store->storedRecords().first().status, LessonRecordStatus::interrupted);

    // Without a classroom service the lesson does not hang on the account, so it stays live.
    CoordinatorHarness plain(CoordinatorHarness::Source::plain);
    QVERIFY(plain.startLive());
    plain.coordinator->invalidateAccount();
    QCOMPARE(plain.coordinator->phase(), SessionPhase::live);
}

void SessionCoordinatorControlTest::forgettingALessonRaisesRevisionsOnce()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive(false));
    const QString text = QStringLiteral("Kept.");
    harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source, text, 0, true, text);
    harness.run();
    // Gives the lesson some elapsed time, so that the zero expected at the end shows a reset.
    harness.advance(3);
    QVERIFY(harness.coordinator->pause());
    harness.run();
    // Read after the pause has settled, so revisions raised by the caption or by pausing are not
    // counted against the ending.
    const qint64 captions = harness.coordinator->captionRevision();
    const qint64 resets = harness.coordinator->resetRevision();

    QVERIFY(harness.coordinator->end());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
    // Exactly one step each: clearing captions, time and configuration must count as one change,
    // and a second raise would make this captions + 2.
    QCOMPARE(harness.coordinator->captionRevision(), captions + 1);
    QCOMPARE(harness.coordinator->resetRevision(), resets + 1);
    QVERIFY(harness.coordinator->visibleSegments().isEmpty());
    QCOMPARE(harness.coordinator->elapsed(), 0.0);
    // The configuration is dropped with the rest, so nothing of the finished lesson remains for
    // the next one to pick up.
    QVERIFY(!harness.coordinator->configuration());
}

QTEST_GUILESS_MAIN(SessionCoordinatorControlTest)
#include "tst_session_coordinator_control.moc"
