/*
 * Plays captions into a coordinator harness and checks what the lookup controller then offers,
 * selects and freezes. Both tests take the same path: feed a caption, run the harness so that the
 * event gets through, pick a word by its text with findWord, and hand it to open(). The checks
 * after that read the controller's segments, selection and snapshot. The run between feeding and
 * checking belongs to the order, because the feed alone is not expected to have updated anything
 * yet.
 */
#include "LessonTestPrinting.h"
#include "lesson/WordLookupController.h"
#include "support/CoordinatorHarness.h"
#include "support/OfferedWords.h"

#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

namespace {

QStringList sourcesOf(const QList<CaptionSegment> &segments)
{
    QStringList sources;
    for (const CaptionSegment &segment : segments)
        sources.append(segment.source);
    return sources;
}

// Takes the first match in the order of offeredWords, so a text that occurs twice yields its
// earlier word. With nullopt, the caller's QVERIFY leaves the test before the value is
// dereferenced.
std::optional<WordSelection> findWord(const WordLookupController &controller, const QString &text)
{
    for (const WordSelection &word : offeredWords(controller)) {
        if (word.word == text)
            return word;
    }
    return std::nullopt;
}

} // namespace

// The lookup controller on a lesson run by the real session coordinator: the surface follows the
// coordinator's visible segments, freezes while a word is open and closes when the lesson ends.
class WordLookupLiveLessonTest : public QObject
{
    Q_OBJECT
private slots:
    void followsFreezesAndClosesWithTheLesson();
    void staleWordKeepsTheSurfaceFollowing();
};

void WordLookupLiveLessonTest::followsFreezesAndClosesWithTheLesson()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    WordLookupController controller(*harness.coordinator, false, std::nullopt, *harness.clock);
    QCOMPARE(controller.lessonID(), harness.coordinator->sessionID());

    QSignalSpy segmentsChanged(&controller, &WordLookupController::segmentsChanged);
    QVERIFY(harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source,
                                 QStringLiteral("Plants need light."), 0, true));
    harness.run();
    // At least one signal is required, not an exact number, so a caption that signals more than
    // once still passes.
    QVERIFY(segmentsChanged.count() > 0);
    QCOMPARE(sourcesOf(controller.segments()), QStringList{QStringLiteral("Plants need light.")});
    const std::optional<WordSelection> need = findWord(controller, QStringLiteral("need"));
    QVERIFY(need);

    controller.open(*need, false);
    QCOMPARE(controller.selection(), need);
    QVERIFY(controller.snapshot());

    // Captions that arrive while the word is open wait behind the frozen surface.
    segmentsChanged.clear();
    // The spy was emptied just before, so the zero count below covers this second caption alone.
    QVERIFY(harness.feed()->text(QStringLiteral("c2"), CaptionEvent::Side::source,
                                 QStringLiteral("Roots drink water."), 0, true));
    harness.run();
    // The coordinator already shows both captions, which proves that the controller holds the
    // second one back and not that it failed to arrive.
    QCOMPARE(harness.coordinator->visibleSegments().size(), 2);
    QCOMPARE(sourcesOf(controller.segments()), QStringList{QStringLiteral("Plants need light.")});
    QCOMPARE(segmentsChanged.count(), 0);

    // No harness run follows before the check, so close() itself has to bring the surface up to
    // date.
    controller.close();
    QCOMPARE(sourcesOf(controller.segments()), (QStringList{QStringLiteral("Plants need light."),
                                                            QStringLiteral("Roots drink water.")}));

    // Ending the lesson closes an open lookup.
    const std::optional<WordSelection> roots = findWord(controller, QStringLiteral("Roots"));
    QVERIFY(roots);
    controller.open(*roots, true);
    QVERIFY(controller.selection());
    QVERIFY(harness.coordinator->end());
    harness.run();
    QCOMPARE(controller.selection(), std::nullopt);
    QCOMPARE(controller.snapshot(), std::nullopt);
}

void WordLookupLiveLessonTest::staleWordKeepsTheSurfaceFollowing()
{
    CoordinatorHarness harness;
    QVERIFY(harness.startLive());
    WordLookupController controller(*harness.coordinator, false, std::nullopt, *harness.clock);
    // The same id "c1" is fed again below with 1 in place of 0, and that second text replaces this
    // one instead of adding a segment.
    QVERIFY(harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source,
                                 QStringLiteral("Plants need light"), 0, false));
    harness.run();
    const std::optional<WordSelection> drawn = findWord(controller, QStringLiteral("need"));
    QVERIFY(drawn);

    // The caption is revised between drawing the word and the click.
    QVERIFY(harness.feed()->text(QStringLiteral("c1"), CaptionEvent::Side::source,
                                 QStringLiteral("Plants require light"), 1, false));
    harness.run();
    // The selection still names "need", which "Plants require light" no longer contains, so open()
    // must leave both selection and snapshot empty.
    controller.open(*drawn, false);
    QCOMPARE(controller.selection(), std::nullopt);
    QCOMPARE(controller.snapshot(), std::nullopt);

    // A refused open() must not freeze anything: this caption has to appear without a close() in
    // between.
    QVERIFY(harness.feed()->text(QStringLiteral("c2"), CaptionEvent::Side::source,
                                 QStringLiteral("to grow"), 0, false));
    harness.run();
    QCOMPARE(sourcesOf(controller.segments()),
             (QStringList{QStringLiteral("Plants require light"), QStringLiteral("to grow")}));
}

// The guiless main needs no display. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WordLookupLiveLessonTest)
#include "tst_word_lookup_live_lesson.moc"
