/*
 * Checks when the coordinator saves a lesson's record and what each save holds. Captions go in
 * through the harness's feed, and harness.run() lets the coordinator act on them. The fake store's
 * saveOperation can be held, answered or made to fail, so a test can stop in the middle of a save.
 * The store's saves list shows what each request carried, even before it is answered, while
 * storedRecords() shows the record built up from successful ones; the later tests compare that
 * record with the coordinator's own recordSnapshot().
 */
#include "support/CaptionStep.h"
#include "support/CoordinatorHarness.h"

#include <QTest>

using namespace tarvex;

Q_DECLARE_METATYPE(tarvex::SessionPhase)

// A lesson's record: only final text is stored, saves never overlap, requests made during a save
// lead to exactly one more save of the newest state, and the final save is what ends a lesson.
class SessionCoordinatorSavingTest : public QObject
{
    Q_OBJECT
private slots:
    void firstSaveIsRecording();
    void requestsDuringASaveCoalesce();
    void failedSaveMidLessonKeepsRunning();
    void failedFinalSaveWaitsForRetry();
    void finalSaveWithNewerRequestSavesAgain();
    void saveBeganBeforeEndDoesNotCompleteIt();
    void unsavedLessonEndsWithoutRecord();
    void recordHoldsOnlyFinalText_data();
    void recordHoldsOnlyFinalText();
    void interruptionKeepsOnlyFinalText();
    void saveKeepsCoordinatorUntilStoreAnswers();
    void savedChangesMakeTheWholeRecord_data();
    void savedChangesMakeTheWholeRecord();
    void aSaveCarriesOnlyWhatChanged();

private:
    static void confirm(CaptionEventFeed &feed, int index);
    static QList<CaptionSegment> storedSegments(const CoordinatorHarness &harness);
};

// Feeds a source caption that is confirmed at once, with its whole text as the prefix. The index
// makes the id, so 3 gives c3, and a later event with that id revises the same caption.
void SessionCoordinatorSavingTest::confirm(CaptionEventFeed &feed, int index)
{
    const QString text = QStringLiteral("Sentence %1.").arg(index);
    feed.text(QStringLiteral("c%1").arg(index), CaptionEvent::Side::source, text, 0, true, text);
}

// Going live is enough to cause a save: no caption has been sent, so the record has no segments
// and no end time.
void SessionCoordinatorSavingTest::firstSaveIsRecording()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    harness.run();

    const QList<LessonRecord> saves = harness.store->saves;
    QCOMPARE(saves.size(), 1);
    const LessonRecord &record = saves.first();
    // The record takes the session's id, which is how a finished lesson's completedRecordID() can
    // later be matched to it.
    QCOMPARE(record.id, *harness.coordinator->sessionID());
    QCOMPARE(record.status, LessonRecordStatus::recording);
    QVERIFY(!record.endedAt);
    QVERIFY(record.segments.isEmpty());
    QCOMPARE(record.startedAt, harness.wallTime);
    QVERIFY(!record.title.isEmpty());
    QCOMPARE(record.ownerUserID, harness.owner);
    // The expected value is wrapped because QCOMPARE wants the same type on both sides.
    QCOMPARE(record.courseId, std::optional<QString>("course-7"));
    QCOMPARE(record.courseNameSnapshot, std::optional<QString>("Physics"));
    QCOMPARE(record.configuration, CoordinatorHarness::lessonConfiguration());
}

void SessionCoordinatorSavingTest::requestsDuringASaveCoalesce()
{
    CoordinatorHarness harness;
    // Held before the lesson starts, since the first save is requested as soon as it is live. The
    // hold also applies to the second save, which needs its own answer.
    harness.store->saveOperation.hold();
    QVERIFY(harness.startLive());
    harness.run();
    QCOMPARE(harness.store->saveOperation.waiting(), 1);
    QVERIFY(harness.coordinator->isSavingRecord());

    for (int i = 0; i < 20; ++i)
        confirm(*harness.feed(), i);
    harness.run();
    // Twenty captions arrived, yet no second call was made while the first is unanswered.
    QCOMPARE(harness.store->saveOperation.calls(), 1);

    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    QCOMPARE(harness.store->saveOperation.calls(), 2);
    // The first save was requested before any caption, so this single follow-up brings all 20.
    QCOMPARE(harness.store->saves.last().segments.size(), 20);
    QVERIFY(harness.coordinator->isSavingRecord());

    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    // Nothing changed during the second save, so its answer leads to no third one.
    QCOMPARE(harness.store->saveOperation.calls(), 2);
    QVERIFY(!harness.coordinator->isSavingRecord());
}

void SessionCoordinatorSavingTest::failedSaveMidLessonKeepsRunning()
{
    CoordinatorHarness harness;
    // Armed before the start so that it hits the very first save; the one after it succeeds again.
    harness.store->saveOperation.failNext(
        LessonRecordStoreError(LessonRecordStoreError::invalidRecord));
    QVERIFY(harness.startLive());
    harness.run();
    QVERIFY(harness.coordinator->recordSaveFailed());
    QCOMPARE(harness.coordinator->phase(), SessionPhase::live);
    // The failed save left nothing behind, and the run did not retry it. The next caption below
    // causes the new attempt, and its success clears the failure flag.
    QVERIFY(harness.store->storedRecords().isEmpty());

    confirm(*harness.feed(), 1);
    harness.run();
    QVERIFY(!harness.coordinator->recordSaveFailed());
    QCOMPARE(harness.store->storedRecords().size(), 1);
}

void SessionCoordinatorSavingTest::failedFinalSaveWaitsForRetry()
{
    CoordinatorHarness harness;
    QVERIFY(harness.reach(QStringLiteral("saveFailed")));
    QCOMPARE(harness.coordinator->phase(), SessionPhase::saveFailed);
    QVERIFY(harness.coordinator->recordSaveFailed());
    // Copied now because the coordinator drops its session id when the lesson has ended, as
    // checked below.
    const QUuid session = *harness.coordinator->sessionID();
    const qint64 resets = harness.coordinator->resetRevision();
    // In saveFailed the lesson has already been ended once; only the retry moves it on.
    QVERIFY(!harness.coordinator->end());

    harness.takePhases();
    harness.coordinator->retryRecordSave();
    harness.run();
    // The full list is compared, so the retry must pass through ending exactly once and then
    // finish.
    QCOMPARE(harness.takePhases(),
             (QList<SessionPhase>{SessionPhase::ending, SessionPhase::ended}));
    QCOMPARE(harness.coordinator->completedRecordID(), std::optional(session));
    QVERIFY(!harness.coordinator->recordSaveFailed());
    QVERIFY(!harness.coordinator->sessionID());
    // Finishing the lesson raises the reset revision by one; the failed attempt and the retry add
    // nothing more.
    QCOMPARE(harness.coordinator->resetRevision(), resets + 1);
    QCOMPARE(harness.store->storedRecords().first().status, LessonRecordStatus::completed);
    QVERIFY(harness.store->storedRecords().first().endedAt);
}

void SessionCoordinatorSavingTest::finalSaveWithNewerRequestSavesAgain()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    harness.run();
    // Held only after the recording save is done, so the save now waiting is the final one.
    harness.store->saveOperation.hold();
    QVERIFY(harness.coordinator->end());
    harness.run();
    QCOMPARE(harness.store->saveOperation.waiting(), 1);
    QVERIFY(harness.store->saves.last().endedAt);

    harness.coordinator->retryRecordSave(); // a newer request while the final save runs
    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    // The answered save already carried the end time, but the request made meanwhile is newer, so
    // the lesson must wait for one more save.
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ending);
    QCOMPARE(harness.store->saveOperation.waiting(), 1);
    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
    // One save while recording, the final one, and its repeat for the newer request.
    QCOMPARE(harness.store->saveOperation.calls(), 3);
}

void SessionCoordinatorSavingTest::saveBeganBeforeEndDoesNotCompleteIt()
{
    CoordinatorHarness harness;
    // Keeps the recording save unanswered until after end(), so that an older save is in flight
    // when the lesson closes.
    harness.store->saveOperation.hold();
    QVERIFY(harness.startLive());
    harness.run();
    QVERIFY(harness.coordinator->end());
    harness.run();
    // The final save has to wait its turn even though the lesson is already ending.
    QCOMPARE(harness.store->saveOperation.calls(), 1);

    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    // The save just answered began before end() and knew no end time. Taking it for the final one
    // would leave the stored record as still recording.
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ending);
    QCOMPARE(harness.store->saveOperation.calls(), 2);
    QVERIFY(harness.store->saves.last().endedAt);
    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
}

void SessionCoordinatorSavingTest::unsavedLessonEndsWithoutRecord()
{
    CoordinatorHarness harness;
    // The false argument starts a lesson that is not recorded.
    QVERIFY(harness.startLive(false));
    confirm(*harness.feed(), 1);
    harness.run();
    QVERIFY(harness.coordinator->end());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
    // Not even the recording save at the start is made, and a confirmed caption does not cause one
    // either.
    QCOMPARE(harness.store->saveOperation.calls(), 0);
    QVERIFY(!harness.coordinator->completedRecordID());
    QVERIFY(!harness.coordinator->confirmedContent());
}

namespace {

// One side's state, as events leave it: its text, whether it is confirmed, and its prefix.
struct SideState
{
    QString text;
    bool confirmed = false;
    // No value means that no prefix was given; an empty string is a prefix that is present but
    // empty. The rows below depend on the difference.
    std::optional<QString> prefix;
};

} // namespace

// Has to follow the definition and come before addColumn<SideState>(), so the type can be kept in
// a QVariant.
Q_DECLARE_METATYPE(SideState)

void SessionCoordinatorSavingTest::recordHoldsOnlyFinalText_data()
{
    // The first two columns are what the events send; the others say whether a segment is kept and
    // how its two sides must look.
    QTest::addColumn<SideState>("source");
    QTest::addColumn<SideState>("translation");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<SideState>("storedSource");
    QTest::addColumn<SideState>("storedTranslation");

    const std::optional<QString> none;
    // Decodes the literals as UTF-8, which the Chinese text needs.
    auto side = [](const char *text, bool confirmed, std::optional<QString> prefix) {
        return SideState{QString::fromUtf8(text), confirmed, std::move(prefix)};
    };
    QTest::newRow("nothing final") << side("Hel", false, none) << side("你", false, none) << false
                                   << SideState{} << SideState{};
    // QString() is a present, empty prefix, unlike none. By itself it does not make a caption
    // worth storing.
    QTest::newRow("only an empty source prefix")
        << side("Hel", false, QString()) << side("", false, none) << false << SideState{}
        << SideState{};
    // The same source as in the row above, but the confirmed translation keeps the caption. The
    // provisional "Hel" is dropped, and the source is stored as confirmed empty text.
    QTest::newRow("empty source prefix, confirmed translation")
        << side("Hel", false, QString()) << side("你好。", true, none) << true
        << side("", true, QString()) << side("你好。", true, none);
    // The translation "你好世" is cut to its prefix "你好" and stored as confirmed. The source has no
    // prefix, so nothing of it remains.
    QTest::newRow("translation prefix only")
        << side("Hello wor", false, none) << side("你好世", false, "你好") << true
        << side("", false, none) << side("你好", true, "你好");
    // "Hello wor" becomes "Hello ", with the trailing space kept, as the prefix is taken
    // unchanged.
    QTest::newRow("source prefix cuts provisional tail")
        << side("Hello wor", false, "Hello ") << side("你", false, none) << true
        << side("Hello ", true, "Hello ") << side("", false, none);
    QTest::newRow("both confirmed")
        << side("Hello.", true, "Hello.") << side("你好。", true, "你好。") << true
        << side("Hello.", true, "Hello.") << side("你好。", true, "你好。");
}

void SessionCoordinatorSavingTest::recordHoldsOnlyFinalText()
{
    QFETCH(SideState, source);
    QFETCH(SideState, translation);
    QFETCH(bool, stored);
    QFETCH(SideState, storedSource);
    QFETCH(SideState, storedTranslation);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    // Both events use the id c1, so they fill the two sides of one segment.
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::source, source.text, 0, source.confirmed,
               source.prefix);
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::translation, translation.text, 0,
               translation.confirmed, translation.prefix);
    harness.run();

    const auto record = harness.coordinator->recordSnapshot();
    QVERIFY(record);
    QCOMPARE(record->segments.size(), stored ? 1 : 0);
    if (!stored)
        return;
    const CaptionSegment &segment = record->segments.first();
    QCOMPARE(segment.source, storedSource.text);
    QCOMPARE(segment.sourceConfirmed, storedSource.confirmed);
    QCOMPARE(segment.sourceConfirmedPrefix, storedSource.prefix);
    // A side with nothing final has revision -1. Empty text alone does not decide it: an empty
    // source stored as confirmed keeps revision 0, while an empty unconfirmed one gets -1.
    QCOMPARE(segment.sourceRevision,
             storedSource.text.isEmpty() && !storedSource.confirmed ? -1 : 0);
    QCOMPARE(segment.translation, storedTranslation.text);
    QCOMPARE(segment.translationConfirmed, storedTranslation.confirmed);
    QCOMPARE(segment.translationConfirmedPrefix, storedTranslation.prefix);
}

void SessionCoordinatorSavingTest::interruptionKeepsOnlyFinalText()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    confirm(*harness.feed(), 1);
    harness.run();
    // Read after the run, when the caption has already been counted.
    const qint64 revision = harness.coordinator->captionRevision();

    // Nothing provisional to drop: the segments stay as they were.
    harness.coordinator->interrupt(CaptionNotice::audioDeviceUnavailable);
    QCOMPARE(harness.coordinator->captionRevision(), revision);
    QVERIFY(harness.coordinator->end());
    harness.run();
    const LessonRecord record = harness.store->storedRecords().first();
    // An interrupted lesson that is then ended is not marked completed, and the notice stays
    // available as the reason.
    QCOMPARE(record.status, LessonRecordStatus::interrupted);
    QCOMPARE(record.segments.size(), 1);
    QCOMPARE(harness.coordinator->completionNotice(),
             std::optional(CaptionNotice::audioDeviceUnavailable));
}

void SessionCoordinatorSavingTest::saveKeepsCoordinatorUntilStoreAnswers()
{
    CoordinatorHarness harness;
    harness.store->saveOperation.hold();
    QVERIFY(harness.startLive());
    harness.run();
    // A weak pointer watches the coordinator without keeping it alive.
    const std::weak_ptr<SessionCoordinator> weak = harness.coordinator;
    // Gives up the harness's own reference, leaving the unfinished save to keep the coordinator
    // alive. From here on harness.coordinator is null and must not be used.
    harness.coordinator.reset();
    QVERIFY(!weak.expired());

    QVERIFY(harness.store->saveOperation.answer());
    harness.run();
    // With the save answered, the last reference is gone; one that remained would be a leak. The
    // record still reached the store.
    QVERIFY(weak.expired());
    QCOMPARE(harness.store->storedRecords().size(), 1);
}

// Reads the first record only, as each test runs a single lesson. Before any save has succeeded
// the result is an empty list, so it can still be compared.
QList<CaptionSegment>
SessionCoordinatorSavingTest::storedSegments(const CoordinatorHarness &harness)
{
    const QList<LessonRecord> stored = harness.store->storedRecords();
    return stored.isEmpty() ? QList<CaptionSegment>() : stored.first().segments;
}

void SessionCoordinatorSavingTest::savedChangesMakeTheWholeRecord_data()
{
    CaptionStep::addSequenceRows();
}

// Each save carries only the captions changed since the last stored one; stored one on top of
// the other, they must be the record the whole lesson would make, after every step.
void SessionCoordinatorSavingTest::savedChangesMakeTheWholeRecord()
{
    // Only the sequence's name goes through the table; the steps are looked up from it.
    QFETCH(QString, sequence);

    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    const QList<CaptionStep> steps = CaptionStep::sequence(sequence);
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const CaptionStep &step = steps.at(i);
        if (step.kind == CaptionStep::Kind::event) {
            QVERIFY(step.send(*feed));
        } else if (step.kind == CaptionStep::Kind::failSave) {
            // This only arms the failure; it strikes the next save the coordinator makes.
            harness.store->saveOperation.failNext(
                LessonRecordStoreError(LessonRecordStoreError::invalidRecord));
        } else if (step.kind == CaptionStep::Kind::discard) {
            // An interruption drops provisional text, so captions may shrink or disappear and the
            // stored record has to follow.
            harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
        }
        harness.run();
        // After a failed save the stored record lags behind, so the comparison waits until a later
        // save has cleared the flag. QVERIFY2 is used because its message can name the step.
        if (!harness.coordinator->recordSaveFailed())
            QVERIFY2(storedSegments(harness) == harness.coordinator->recordSnapshot()->segments,
                     qPrintable(QStringLiteral("after step %1").arg(i)));
    }

    // The end's save brings whatever a failed save left behind.
    const QList<CaptionSegment> whole = harness.coordinator->recordSnapshot()->segments;
    // The expected segments were read just before this, while the lesson still had its session.
    QVERIFY(harness.coordinator->end());
    harness.run();
    QCOMPARE(harness.coordinator->phase(), SessionPhase::ended);
    QVERIFY(storedSegments(harness) == whole);
}

void SessionCoordinatorSavingTest::aSaveCarriesOnlyWhatChanged()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    const auto feed = harness.feed();
    for (int i = 0; i < 10; ++i)
        confirm(*feed, i);
    harness.run();
    QCOMPARE(storedSegments(harness).size(), 10);

    // A revised caption goes alone.
    feed->text(QStringLiteral("c3"), CaptionEvent::Side::translation, QStringLiteral("第三句"), 0,
               false, QStringLiteral("第三"));
    harness.run();
    // Ten captions are known, but the save holds only the revised one; the other nine are already
    // stored.
    QCOMPARE(harness.store->saves.last().segments.size(), 1);
    QCOMPARE(harness.store->saves.last().segments.first().id, QStringLiteral("c3"));
    // The translation sent was the unconfirmed "第三句" with the prefix "第三", so only the prefix is
    // saved.
    QCOMPARE(harness.store->saves.last().segments.first().translation, QStringLiteral("第三"));

    // A failed save's caption goes with the next one, in the lesson's order.
    harness.store->saveOperation.failNext(
        LessonRecordStoreError(LessonRecordStoreError::invalidRecord));
    // A new caption, c11, whose save fails and which therefore still counts as changed.
    confirm(*feed, 11);
    harness.run();
    QVERIFY(harness.coordinator->recordSaveFailed());
    feed->text(QStringLiteral("c1"), CaptionEvent::Side::translation, QStringLiteral("第一句"), 0,
               true);
    harness.run();
    QVERIFY(!harness.coordinator->recordSaveFailed());
    QList<QString> ids;
    for (const CaptionSegment &segment : harness.store->saves.last().segments)
        ids.append(segment.id);
    // c11 changed first and c1 later, yet c1 leads because it stands earlier in the lesson.
    QCOMPARE(ids, (QList<QString>{QStringLiteral("c1"), QStringLiteral("c11")}));
    // The partial saves, laid on top of each other, still give the complete lesson.
    QVERIFY(storedSegments(harness) == harness.coordinator->recordSnapshot()->segments);
}

QTEST_GUILESS_MAIN(SessionCoordinatorSavingTest)
#include "tst_session_coordinator_saving.moc"
