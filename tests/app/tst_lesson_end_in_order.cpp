// ctest-labels: tls
#include "AppFixture.h"
#include "captions/SpokenPairs.h"
#include "lesson/LessonTestPrinting.h"

using namespace tarvex;
using namespace tarvex::test;

// A lesson that the user ends after the speech service has confirmed many caption pairs, through
// the application as the composition root builds it, over the fake services: the service ends in
// order, and its final reply confirms every pair of the connection at once, two events for each.
// However many pairs that is, the lesson ends as an orderly end: completed, with no notice.
class LessonEndInOrderTest : public QObject
{
    Q_OBJECT
private slots:
    void finalReplyOfAnySizeCompletesTheLesson_data();
    void finalReplyOfAnySizeCompletesTheLesson();
};

void LessonEndInOrderTest::finalReplyOfAnySizeCompletesTheLesson_data()
{
    QTest::addColumn<int>("pairs");
    // Pairs confirmed after a pause and a resume, on the lesson's second connection; none: the
    // lesson is not paused.
    QTest::addColumn<std::optional<int>>("afterResume");
    QTest::newRow("8 pairs") << 8 << std::optional<int>();
    QTest::newRow("9 pairs") << 9 << std::optional<int>();
    QTest::newRow("12 pairs") << 12 << std::optional<int>();
    QTest::newRow("200 pairs") << 200 << std::optional<int>();
    QTest::newRow("200 pairs, paused, resumed, 40 more") << 200 << std::optional<int>(40);
}

void LessonEndInOrderTest::finalReplyOfAnySizeCompletesTheLesson()
{
    QFETCH(int, pairs);
    QFETCH(std::optional<int>, afterResume);
    AppFixture app;
    SessionCoordinator &session = app.session();
    QVERIFY(app.signIn());
    const auto speak = [&app](int frames) { return app.speak(frames); };
    // Audio still comes from the capture when the user stops the lesson: the last frames go out
    // before the end of the audio.
    constexpr int framesInFlight = 10;

    const SpokenPairs spoken{0, pairs};
    QVERIFY(app.startLesson(spoken.script()));
    QVERIFY(spoken.speak(speak, session));
    const SpokenPairs later{pairs, afterResume.value_or(0)};
    if (afterResume) {
        app.peer.expect(later.script());
        app.captures.last().pushFrames(framesInFlight);
        QVERIFY(session.pause());
        QVERIFY(app.reach(SessionPhase::paused));
        QCOMPARE(session.notice(), std::nullopt);
        QCOMPARE(session.failure(), std::nullopt);
        QCOMPARE(session.visibleSegments().size(), qsizetype(pairs));
        QVERIFY(AppFixture::eventually([&] { return session.canResume(); }));
        QVERIFY(session.resume());
        QVERIFY(app.reach(SessionPhase::live));
        QVERIFY(later.speak(speak, session, pairs));
    }
    app.captures.last().pushFrames(framesInFlight);
    QVERIFY(session.end());
    QVERIFY(app.reach(SessionPhase::ended));

    QCOMPARE(session.completionNotice(), std::nullopt);
    QCOMPARE(session.notice(), std::nullopt);
    QCOMPARE(app.desk.asked.last(), QStringLiteral("finish"));
    const QList<LessonRecord> records = app.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().status, LessonRecordStatus::completed);
    QCOMPARE(session.completedRecordID(), std::optional(records.first().id));
    const QList<CaptionSegment> &segments = records.first().segments;
    QCOMPARE(segments.size(), qsizetype(pairs + later.count));
    QCOMPARE(spoken.differenceFrom(segments.mid(0, pairs)), QString());
    QCOMPARE(later.differenceFrom(segments.mid(pairs)), QString());
    QCOMPARE(app.peer.connectionCount(), afterResume ? 2 : 1);
    for (qsizetype index = 0; index < app.peer.connectionCount(); ++index) {
        const FakeSonioxPeer::Conversation &conversation = app.peer.conversation(index);
        QVERIFY(conversation.endOfAudio);
        QCOMPARE(conversation.protocolErrors, QStringList());
        const SpokenPairs &heard = index == 0 ? spoken : later;
        QCOMPARE(conversation.frames, qint64(heard.replies() + framesInFlight));
    }
}

QTEST_MAIN(LessonEndInOrderTest)
#include "tst_lesson_end_in_order.moc"
