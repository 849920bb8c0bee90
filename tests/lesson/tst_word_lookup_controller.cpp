/*
 * Drives a WordLookupController through its public calls and checks which words it offers, which
 * one it opens and when it closes again. FakeLesson plays the lesson: its setters store a value
 * and emit the matching signal, which is how a live controller hears of new captions, phases and
 * sessions. Time comes from a ManualClock, so a hover opens only when a test advances it.
 * Reactions that may be queued are run with drainMainExecutor before the result is read.
 * Controllers hold on to the lesson and clock they are given, so each test creates its controller
 * after init and lets it go before cleanup.
 */
#include "LessonTestPrinting.h"
#include "lesson/LiveCaptionSource.h"
#include "lesson/WordLookupController.h"
#include "support/DrainMainExecutor.h"
#include "support/OfferedWords.h"
#include "support/async/ManualClock.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarvex;

// Test data columns and QFETCH store values through Qt's metatype system, so the types used in
// rows need a declaration, made outside the namespace. Declaring CaptionSegment is enough for the
// QList<CaptionSegment> columns as well.
Q_DECLARE_METATYPE(tarvex::SessionPhase)
Q_DECLARE_METATYPE(tarvex::CaptionSegment)
Q_DECLARE_METATYPE(std::optional<tarvex::WordSelection>)
Q_DECLARE_METATYPE(tarvex::WordSelection)

namespace tarvex {

// QCOMPARE finds this overload by argument-dependent lookup, which is why it sits in the namespace
// of WordSelection. A failing comparison then prints for example "a:7:need" instead of no value at
// all.
char *toString(const WordSelection &selection)
{
    // qPrintable points into a temporary that dies with this statement, so the text is copied with
    // qstrdup. Qt Test takes ownership of the result and releases it with delete[].
    return qstrdup(qPrintable(selection.segmentID + u':' + QString::number(selection.offset) +
                              u':' + selection.word));
}

} // namespace tarvex

namespace {

// The running lesson as plain values, changed step by step like the coordinator changes them.
class FakeLesson final : public LiveCaptionSource
{
    Q_OBJECT
public:
    SessionPhase phase() const override { return m_phase; }
    std::optional<QUuid> sessionID() const override { return m_sessionID; }
    std::optional<LessonConfiguration> configuration() const override { return m_configuration; }
    QList<CaptionSegment> visibleSegments() const override { return m_segments; }

    void setPhase(SessionPhase phase)
    {
        // The value is stored before the signal goes out, here and in the other setters, so a slot
        // that reads back through the getter sees the new state.
        m_phase = phase;
        emit phaseChanged();
    }
    void setSessionID(std::optional<QUuid> sessionID)
    {
        m_sessionID = sessionID;
        emit sessionIDChanged();
    }
    void setConfiguration(std::optional<LessonConfiguration> configuration)
    {
        m_configuration = configuration;
        emit configurationChanged();
    }
    void setSegments(QList<CaptionSegment> segments)
    {
        m_segments = std::move(segments);
        emit visibleSegmentsChanged();
    }
    // A new lesson that has reached `live`.
    void start(LessonLanguage sourceLanguage = LessonLanguage::english)
    {
        // The session and configuration are set before the phase, so whoever reacts to `live`
        // already finds both. Captions are not touched: a test may set them before or after. Every
        // call makes a fresh identifier, so a second start counts as another lesson.
        LessonConfiguration configuration;
        configuration.sourceLanguage = sourceLanguage;
        setSessionID(QUuid::createUuid());
        setConfiguration(configuration);
        setPhase(SessionPhase::live);
    }

private:
    // A fresh fake is `ready`, with no session, no configuration and no captions. Tests that never
    // call start rely on this to look at a controller outside a lesson.
    SessionPhase m_phase = SessionPhase::ready;
    std::optional<QUuid> m_sessionID;
    std::optional<LessonConfiguration> m_configuration;
    QList<CaptionSegment> m_segments;
};

// Builds a segment from its texts alone. With paired set, the segment gets default pair metadata;
// its presence is what matters to the tests, not its content.
CaptionSegment caption(const QString &id, const QString &source, const QString &translation = {},
                       bool paired = false)
{
    CaptionSegment segment;
    segment.id = id;
    segment.source = source;
    segment.translation = translation;
    if (paired)
        segment.pair = CaptionPairMetadata{};
    return segment;
}

// Reduces segments to their identifiers in order, so a comparison checks both which captions are
// offered and their sequence.
QStringList idsOf(const QList<CaptionSegment> &segments)
{
    QStringList ids;
    for (const CaptionSegment &segment : segments)
        ids.append(segment.id);
    return ids;
}

// Writes each word as segment:offset:text, the same form toString prints, so expected lists can be
// given as plain strings.
QStringList textsOf(const QList<WordSelection> &words)
{
    QStringList texts;
    for (const WordSelection &word : words)
        texts.append(word.segmentID + u':' + QString::number(word.offset) + u':' + word.word);
    return texts;
}

// Nothing is checked here, so tests can also build words that do not exist in a caption, such as
// one with a stale text or an offset in mid-word.
WordSelection word(const QString &segmentID, qint64 offset, const QString &text)
{
    return {segmentID, offset, text};
}

} // namespace

// Qt Test calls the private slots by name: a slot ending in _data fills the rows for the slot
// without that ending, and init and cleanup run around each row, so no state carries over from one
// row to the next.
class WordLookupControllerTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void panelOffersLatestCaption_data();
    void panelOffersLatestCaption();
    void wordsOfOfferedSegments();
    void staticControllerOffersItsRecord();
    void openFreezesSegmentsUntilClose();
    void failedOpenLeavesSurfaceAsItWas();
    void openChecksTheWordAgainstItsCaption_data();
    void openChecksTheWordAgainstItsCaption();
    void hasWordsFollowsOfferedSegments();
    void openRefusedOutsideRunningLesson_data();
    void openRefusedOutsideRunningLesson();
    void lessonChangesCloseLiveLookups();
    void hoverOpensAfterRest();
    void hoverRespectsKeyboardLookup();
    void closedWordStaysClosedUnderThePointer_data();
    void closedWordStaysClosedUnderThePointer();
    void anotherWordEndsAClosedWordsRest();
    void keyboardOpen_data();
    void keyboardOpen();
    void presentationClaimedOncePerOpening();

private:
    // Held by pointer so that init can replace them for each row. The controllers receive both by
    // reference, so neither may be reset while a controller is still alive.
    std::unique_ptr<FakeLesson> m_lesson;
    std::unique_ptr<ManualClock> m_clock;
    // The missing record makes the controller follow the lesson instead of showing a fixed record.
    // It is returned by pointer so that a test can destroy it at a chosen moment, as the hover
    // test does.
    std::unique_ptr<WordLookupController> live(bool latestOnly = false)
    {
        return std::make_unique<WordLookupController>(*m_lesson, latestOnly, std::nullopt,
                                                      *m_clock);
    }
};

void WordLookupControllerTest::init()
{
    m_lesson = std::make_unique<FakeLesson>();
    m_clock = std::make_unique<ManualClock>();
}

void WordLookupControllerTest::cleanup()
{
    // Work still queued by the finished test runs while the lesson and clock exist; resetting them
    // first could leave it with dangling references.
    drainMainExecutor();
    m_lesson.reset();
    m_clock.reset();
}

void WordLookupControllerTest::panelOffersLatestCaption_data()
{
    QTest::addColumn<QList<CaptionSegment>>("visible");
    QTest::addColumn<QStringList>("offered");

    QTest::newRow("nothing shown") << QList<CaptionSegment>{} << QStringList{};
    // Caption "c" has no text and is passed over. "b" has only a translation, but because it is
    // paired the panel does not go back to "a" for a source text.
    QTest::newRow("latest caption with text carries its pair")
        << QList<CaptionSegment>{caption("a", "Hello"), caption("b", "", "你好", true),
                                 caption("c", "")}
        << QStringList{"b"};
    // Without pair metadata the two texts are found separately: the latest source is in "b", the
    // latest translation in "a". The result lists the source first, although "a" comes earlier in
    // the lesson.
    QTest::newRow("source and translation in different segments, source first")
        << QList<CaptionSegment>{caption("a", "", "早上好"), caption("b", "Good morning"),
                                 caption("c", "")}
        << QStringList{"b", "a"};
    QTest::newRow("source and translation in one segment")
        << QList<CaptionSegment>{caption("a", "Hi", "嗨"), caption("b", "Hello", "你好")}
        << QStringList{"b"};
    // The empty latest caption must not blank the panel, so the last one with text stands in for
    // it.
    QTest::newRow("only source text")
        << QList<CaptionSegment>{caption("a", "Hi"), caption("b", "")} << QStringList{"a"};
    QTest::newRow("only a translation")
        << QList<CaptionSegment>{caption("a", "", "嗨")} << QStringList{"a"};
}

void WordLookupControllerTest::panelOffersLatestCaption()
{
    QFETCH(QList<CaptionSegment>, visible);
    QFETCH(QStringList, offered);

    m_lesson->start();
    m_lesson->setSegments(visible);
    const auto panel = live(true);
    QCOMPARE(idsOf(panel->segments()), offered);
    // The classroom view offers everything the lesson shows.
    QCOMPARE(live(false)->segments(), visible);
}

// Checks that words come from source texts only, with offsets counted in the caption's own text,
// and that they follow the captions of the lesson.
void WordLookupControllerTest::wordsOfOfferedSegments()
{
    // Created before there are captions, so what it offers later must have reached it through the
    // lesson's signals.
    const auto controller = live();
    QVERIFY(offeredWords(*controller).isEmpty());

    const QList<CaptionSegment> captions{
        caption("a", "我们学习 photo-synthesis。", "We study photosynthesis."),
        caption("b", "", "翻译"), caption("c", "好")};
    // The phase is still `ready` here: offering words does not need a running lesson, only opening
    // one does.
    m_lesson->setSegments(captions);
    // Without a lesson configuration the source text is read as English: Chinese still splits into
    // dictionary words.
    const QStringList words{"a:0:我们", "a:2:学习", "a:5:photo-synthesis", "c:0:好"};
    QCOMPARE(textsOf(offeredWords(*controller)), words);

    // start leaves the captions alone, so the changed source language is the only thing that could
    // alter the split, and it must not.
    m_lesson->start(LessonLanguage::simplifiedChinese);
    QCOMPARE(textsOf(offeredWords(*controller)), words);

    // Hidden account content: nothing offered, nothing to look up.
    QSignalSpy segmentsChanged(controller.get(), &WordLookupController::segmentsChanged);
    m_lesson->setSegments({});
    // Read without draining the executor: the signal is expected at once, and just one for one
    // change.
    QCOMPARE(segmentsChanged.count(), 1);
    QVERIFY(controller->segments().isEmpty());
    QVERIFY(offeredWords(*controller).isEmpty());
}

// A controller given a record shows that record and ignores the lesson, both its captions and its
// changes of phase or session.
void WordLookupControllerTest::staticControllerOffersItsRecord()
{
    LessonRecord record;
    record.configuration.sourceLanguage = LessonLanguage::simplifiedChinese;
    record.segments = {caption("r1", "光合作用很重要"), caption("r2", "Light matters")};
    WordLookupController controller(*m_lesson, false, record, *m_clock);
    m_lesson->setSegments({caption("live", "ignored")});
    QVERIFY(controller.isStatic());
    QCOMPARE(controller.segments(), record.segments);
    // The four characters of the first word fill 0 to 3, so the next words start at 4 and 5. The
    // English caption still splits at its space, although the record's source language is Chinese.
    QCOMPARE(textsOf(offeredWords(controller)),
             (QStringList{"r1:0:光合作用", "r1:4:很", "r1:5:重要", "r2:0:Light", "r2:6:matters"}));

    // It opens without a running lesson and stays open across lesson changes.
    controller.open(word("r2", 6, "matters"), false);
    QCOMPARE(controller.selection(), word("r2", 6, "matters"));
    m_lesson->start();
    m_lesson->setPhase(SessionPhase::ending);
    m_lesson->setSessionID(QUuid::createUuid());
    // A close might be queued rather than immediate; draining first makes sure the check below
    // would catch it.
    drainMainExecutor();
    QCOMPARE(controller.selection(), word("r2", 6, "matters"));
}

// Opening takes a snapshot of the offered segments, and everything the surface offers comes from
// it until close. Otherwise a revised caption could shift or remove the word under the open popup.
void WordLookupControllerTest::openFreezesSegmentsUntilClose()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "Plants need light")});
    const auto controller = live();
    int dismissals = 0;
    // Counts how often the controller asks for its presentation to be taken down; switching from
    // one word to another must not add to it.
    controller->setDismissPresentation([&dismissals] { ++dismissals; });
    QSignalSpy segmentsChanged(controller.get(), &WordLookupController::segmentsChanged);

    // "Plants" and the space fill 0 to 6, so "need" starts at 7.
    controller->open(word("a", 7, "need"), false);
    QCOMPARE(controller->selection(), word("a", 7, "need"));
    QVERIFY(controller->presentationRequest());
    QVERIFY(!controller->keyboardRequest());
    const QList<CaptionSegment> frozen{caption("a", "Plants need light")};
    QCOMPARE(controller->snapshot(), frozen);

    // New and revised captions do not reach the frozen surface.
    segmentsChanged.clear();
    m_lesson->setSegments({caption("a", "Plants need sunlight"), caption("b", "to grow")});
    QCOMPARE(controller->segments(), frozen);
    QCOMPARE(segmentsChanged.count(), 0);

    // A second word of the frozen segments opens with a new request; the snapshot stays.
    const std::optional<QUuid> firstRequest = controller->presentationRequest();
    controller->open(word("a", 12, "light"), true);
    QCOMPARE(controller->selection(), word("a", 12, "light"));
    QVERIFY(controller->keyboardRequest());
    // The request identifies one opening, not the surface, so a new word needs a new one even
    // though the snapshot is shared.
    QVERIFY(controller->presentationRequest() != firstRequest);
    QCOMPARE(controller->snapshot(), frozen);
    // A word of the newer captions is not among the frozen ones.
    controller->open(word("b", 0, "to"), false);
    QCOMPARE(controller->selection(), word("a", 12, "light"));

    controller->close();
    QCOMPARE(controller->selection(), std::nullopt);
    QCOMPARE(controller->snapshot(), std::nullopt);
    QCOMPARE(controller->presentationRequest(), std::nullopt);
    QVERIFY(!controller->keyboardRequest());
    // The captions that arrived during the freeze show up only now. The spy was cleared before
    // they came, so the single signal counted next belongs to the close.
    QCOMPARE(idsOf(controller->segments()), (QStringList{"a", "b"}));
    QCOMPARE(segmentsChanged.count(), 1);
    QCOMPARE(dismissals, 1);
    // The dismissal stays installed for the next opening.
    controller->open(word("b", 0, "to"), false);
    controller->close();
    QCOMPARE(dismissals, 2);
}

void WordLookupControllerTest::failedOpenLeavesSurfaceAsItWas()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "Plants need light")});
    const auto controller = live();
    // The offered words are Plants, need and light in text order, so index 1 is "need" at offset
    // 7.
    const WordSelection drawn = offeredWords(*controller).at(1);
    // The caption is revised after the word was drawn; the click arrives with the old word.
    m_lesson->setSegments({caption("a", "Plants require light")});
    QSignalSpy snapshotChanged(controller.get(), &WordLookupController::snapshotChanged);
    QSignalSpy segmentsChanged(controller.get(), &WordLookupController::segmentsChanged);

    controller->open(drawn, false);
    QCOMPARE(controller->selection(), std::nullopt);
    QCOMPARE(controller->snapshot(), std::nullopt);
    QCOMPARE(controller->presentationRequest(), std::nullopt);
    // A snapshot taken before the word was checked, then dropped again, would show up here as a
    // signal even though the final state looks right.
    QCOMPARE(snapshotChanged.count(), 0);

    // The surface keeps following the lesson: new captions still appear.
    m_lesson->setSegments({caption("a", "Plants require light"), caption("b", "to grow")});
    // The spy was made after the first revision, so this one signal proves that the failed open
    // did not freeze the surface.
    QCOMPARE(segmentsChanged.count(), 1);
    QCOMPARE(idsOf(controller->segments()), (QStringList{"a", "b"}));

    // With a word open, a stale word leaves selection, request and snapshot untouched.
    controller->open(word("b", 0, "to"), false);
    const std::optional<QUuid> request = controller->presentationRequest();
    const auto frozen = controller->snapshot();
    // The keyboard flag is passed as true on purpose: a refused open must not take over that
    // either, as the last check confirms.
    controller->open(drawn, true);
    QCOMPARE(controller->selection(), word("b", 0, "to"));
    QCOMPARE(controller->presentationRequest(), request);
    QCOMPARE(controller->snapshot(), frozen);
    QVERIFY(!controller->keyboardRequest());
}

// A word opens only if segment, offset and text all match a whole offered word. The rows break one
// of these at a time.
void WordLookupControllerTest::openChecksTheWordAgainstItsCaption_data()
{
    QTest::addColumn<WordSelection>("clicked");
    QTest::addColumn<bool>("opens");

    QTest::newRow("word of the latest caption") << word("c", 7, "need") << true;
    QTest::newRow("word of an early caption") << word("a", 0, "Plants") << true;
    QTest::newRow("Chinese dictionary word") << word("b", 2, "学习") << true;
    QTest::newRow("the same word in another caption") << word("a", 7, "need") << false;
    QTest::newRow("caption not offered") << word("z", 0, "Plants") << false;
    // The text does stand at offset 1 of "Plants", so comparing characters alone would accept it.
    // It is refused because no word begins there.
    QTest::newRow("offset inside the word") << word("a", 1, "lants") << false;
    QTest::newRow("text differs at the offset") << word("c", 7, "needs") << false;
    QTest::newRow("a gap is not a word") << word("c", 6, " ") << false;
    // The hyphen joins both halves into one word, so a prefix is refused although its offset and
    // letters fit.
    QTest::newRow("part of a hyphenated word") << word("d", 0, "photo") << false;
    QTest::newRow("hyphenated word whole") << word("d", 0, "photo-synthesis") << true;
}

void WordLookupControllerTest::openChecksTheWordAgainstItsCaption()
{
    QFETCH(WordSelection, clicked);
    QFETCH(bool, opens);

    m_lesson->start();
    m_lesson->setSegments({caption("a", "Plants grow"), caption("b", "我们学习光"),
                           caption("c", "Plants need light"), caption("d", "photo-synthesis")});
    const auto controller = live();
    // The same answer as looking the word up among every offered word.
    QCOMPARE(offeredWords(*controller).contains(clicked), opens);
    controller->open(clicked, false);
    QCOMPARE(controller->selection(), opens ? std::optional(clicked) : std::nullopt);
}

// hasWords looks at all offered captions, not just the latest, and its signal is sent only when
// the answer flips. The running count below proves both.
void WordLookupControllerTest::hasWordsFollowsOfferedSegments()
{
    const auto controller = live();
    QSignalSpy changed(controller.get(), &WordLookupController::hasWordsChanged);
    QVERIFY(!controller->hasWords());

    m_lesson->start();
    m_lesson->setSegments({caption("a", "Hello")});
    QVERIFY(controller->hasWords());
    QCOMPARE(changed.count(), 1);
    // A latest caption without words, or without source text, leaves the earlier words offered.
    m_lesson->setSegments({caption("a", "Hello"), caption("b", "... ?"), caption("c", "", "译")});
    QVERIFY(controller->hasWords());
    QCOMPARE(changed.count(), 1);
    // Removing "a" takes away the last caption with a word in its source: "b" is only punctuation
    // and "c" only a translation. The answer flips and the count goes from 1 to 2.
    m_lesson->setSegments({caption("b", "... ?"), caption("c", "", "译")});
    QVERIFY(!controller->hasWords());
    QCOMPARE(changed.count(), 2);
    QCOMPARE(controller->hasWords(), !offeredWords(*controller).isEmpty());

    // A frozen surface keeps its words while the lesson's captions go, until it is closed.
    m_lesson->setSegments({caption("a", "Plants need light")});
    // The captions just set brought the count to 3. Opening freezes them, so emptying the lesson
    // next changes nothing until close, which makes the fourth change.
    controller->open(word("a", 7, "need"), false);
    m_lesson->setSegments({});
    QVERIFY(controller->hasWords());
    QCOMPARE(changed.count(), 3);
    controller->close();
    QVERIFY(!controller->hasWords());
    QCOMPARE(changed.count(), 4);

    // A record holding no word offers nothing to the look-up button.
    LessonRecord record;
    record.segments = {caption("r1", "…"), caption("r2", "", "只有译文")};
    QVERIFY(!WordLookupController(*m_lesson, false, record, *m_clock).hasWords());
    // A number counts as a word, so this caption alone is enough to turn the answer to true.
    record.segments.append(caption("r3", "42"));
    QVERIFY(WordLookupController(*m_lesson, false, record, *m_clock).hasWords());
}

// The phases are split into those that refuse an opening and those that allow one. Errors and
// failed saves are on the allowing side, so a lookup is still possible when a lesson is in
// trouble.
void WordLookupControllerTest::openRefusedOutsideRunningLesson_data()
{
    QTest::addColumn<SessionPhase>("phase");
    QTest::addColumn<bool>("hasSession");
    QTest::addColumn<bool>("opens");

    for (SessionPhase phase :
         {SessionPhase::ready, SessionPhase::starting, SessionPhase::ending, SessionPhase::ended})
        QTest::addRow("%s", storedName(phase)) << phase << true << false;
    for (SessionPhase phase :
         {SessionPhase::live, SessionPhase::pausing, SessionPhase::paused, SessionPhase::resuming,
          SessionPhase::reconnecting, SessionPhase::error, SessionPhase::saveFailed})
        QTest::addRow("%s", storedName(phase)) << phase << true << true;
    // The phase alone is not enough: without a session identifier the word is refused even in
    // `live`.
    QTest::newRow("live without a session") << SessionPhase::live << false << false;
}

void WordLookupControllerTest::openRefusedOutsideRunningLesson()
{
    QFETCH(SessionPhase, phase);
    QFETCH(bool, hasSession);
    QFETCH(bool, opens);

    // The word is offered in every row, so a refusal can only come from the phase or the missing
    // session.
    m_lesson->setSegments({caption("a", "Hello")});
    if (hasSession)
        m_lesson->setSessionID(QUuid::createUuid());
    m_lesson->setPhase(phase);
    // Created after the lesson state is set, so the controller has to read that state itself and
    // cannot depend on having seen the signals.
    const auto controller = live();
    controller->open(word("a", 0, "Hello"), false);
    QCOMPARE(controller->selection().has_value(), opens);
    QCOMPARE(controller->snapshot().has_value(), opens);
}

// Each step reopens the word and then changes one thing, so each reason for closing is tested by
// itself. The executor is drained after every change because the close may be queued.
void WordLookupControllerTest::lessonChangesCloseLiveLookups()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "Hello")});
    const auto controller = live();
    QCOMPARE(controller->lessonID(), m_lesson->sessionID());
    const WordSelection hello = word("a", 0, "Hello");

    // Pausing keeps the lookup; ending the lesson closes it.
    controller->open(hello, false);
    m_lesson->setPhase(SessionPhase::paused);
    drainMainExecutor();
    QCOMPARE(controller->selection(), hello);
    m_lesson->setPhase(SessionPhase::ending);
    drainMainExecutor();
    QCOMPARE(controller->selection(), std::nullopt);

    // A new lesson identifier closes the lookup even before its phase moves.
    m_lesson->setPhase(SessionPhase::live);
    controller->open(hello, false);
    QVERIFY(controller->selection());
    // The phase stays `live`, so only the new identifier can be the cause of the close.
    m_lesson->setSessionID(QUuid::createUuid());
    drainMainExecutor();
    QCOMPARE(controller->selection(), std::nullopt);
    QCOMPARE(controller->lessonID(), m_lesson->sessionID());

    // The identifier going away closes it too.
    controller->open(hello, false);
    QVERIFY(controller->selection());
    // The phase is still `live` here too; a lost session must close the lookup without waiting for
    // the phase to follow.
    m_lesson->setSessionID(std::nullopt);
    drainMainExecutor();
    QCOMPARE(controller->selection(), std::nullopt);
    QCOMPARE(controller->lessonID(), std::nullopt);
}

// Each hover enter starts a wait on the clock, which leaving the word, entering another, clicking
// or destroying the controller calls off.
void WordLookupControllerTest::hoverOpensAfterRest()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "green leaves grow")});
    auto controller = live();
    const WordSelection green = word("a", 0, "green");
    const WordSelection leaves = word("a", 6, "leaves");
    const WordSelection grow = word("a", 13, "grow");

    // Resting for less than the delay and leaving opens nothing.
    controller->hover(green, true);
    m_clock->advance(0.3);
    controller->hover(green, false);
    m_clock->advance(1);
    QCOMPARE(controller->selection(), std::nullopt);

    // Moving on within the delay cancels the first word; the second opens a full delay after it
    // was entered.
    controller->hover(green, true);
    m_clock->advance(0.3);
    controller->hover(leaves, true);
    // This is 0.65 seconds after entering "green" but 0.35 after entering "leaves", so an opening
    // here would mean the first wait was carried over. Another 0.1 brings "leaves" to 0.45, past
    // the delay.
    m_clock->advance(0.35);
    QCOMPARE(controller->selection(), std::nullopt);
    m_clock->advance(0.1);
    QCOMPARE(controller->selection(), leaves);
    QVERIFY(!controller->keyboardRequest());

    // Leaving the open word keeps it open; resting on it again schedules nothing.
    controller->hover(leaves, false);
    controller->hover(leaves, true);
    drainMainExecutor();
    // Draining lets queued hover work reach the clock first, so zero sleepers means nothing was
    // scheduled, not merely that it has yet to start.
    QCOMPARE(m_clock->sleeperCount(), 0);
    QCOMPARE(controller->selection(), leaves);

    // A click cancels a pending hover opening.
    controller->hover(grow, true);
    // The click on "green" must also drop the wait for "grow"; otherwise "grow" would replace it
    // within the next second.
    controller->open(green, false);
    m_clock->advance(1);
    QCOMPARE(controller->selection(), green);

    // A pending hover does not outlive its controller.
    controller->hover(grow, true);
    drainMainExecutor();
    QCOMPARE(m_clock->sleeperCount(), 1);
    controller.reset();
    // The sleeper has to go with the controller. The advance that follows would otherwise wake
    // work for an object that no longer exists.
    QCOMPARE(m_clock->sleeperCount(), 0);
    m_clock->advance(1);
}

// While a lookup opened from the keyboard is showing, a pointer that happens to lie over another
// word must not replace it. An explicit click still may.
void WordLookupControllerTest::hoverRespectsKeyboardLookup()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "green"), caption("b", "leaves")});
    const auto controller = live();
    controller->keyboardOpen();
    QCOMPARE(controller->selection(), word("b", 0, "leaves"));
    QVERIFY(controller->keyboardRequest());

    controller->hover(word("a", 0, "green"), true);
    drainMainExecutor();
    QCOMPARE(m_clock->sleeperCount(), 0);
    m_clock->advance(1);
    QCOMPARE(controller->selection(), word("b", 0, "leaves"));

    controller->open(word("a", 0, "green"), false);
    QCOMPARE(controller->selection(), word("a", 0, "green"));
    // The click also clears the keyboard mark, so from here the lookup counts as one made by
    // pointer.
    QVERIFY(!controller->keyboardRequest());
}

void WordLookupControllerTest::closedWordStaysClosedUnderThePointer_data()
{
    QTest::addColumn<QString>("opening");
    QTest::addColumn<bool>("pointerOnWord");
    QTest::addColumn<bool>("staysClosed");

    QTest::newRow("clicked") << "click" << true << true;
    QTest::newRow("rested on") << "rest" << true << true;
    QTest::newRow("from the keyboard under the pointer") << "keyboard" << true << true;
    // With no hover before the close, the pointer was not on the word, so a later hover is a real
    // arrival and opens it.
    QTest::newRow("from the keyboard, the pointer elsewhere") << "keyboard" << false << false;
}

// The popup of an open word lies over the word: the pointer leaves the word for the popup without
// moving, and comes back to it when the popup closes. A word closed under a resting pointer must
// not open again by itself, yet open as usual once the pointer has left it and come back.
void WordLookupControllerTest::closedWordStaysClosedUnderThePointer()
{
    QFETCH(QString, opening);
    QFETCH(bool, pointerOnWord);
    QFETCH(bool, staysClosed);

    m_lesson->start();
    m_lesson->setSegments({caption("a", "green leaves grow")});
    auto controller = live();
    const WordSelection green = word("a", 0, "green");

    if (pointerOnWord)
        controller->hover(green, true);
    if (opening == u"click")
        controller->open(green, false);
    else if (opening == u"rest")
        m_clock->advance(WordLookupController::hoverDelay);
    else
        controller->keyboardOpen();
    QCOMPARE(controller->selection(), green);
    // The popup appears over the word.
    if (pointerOnWord)
        controller->hover(green, false);
    // Escape, and the surface closing as well.
    controller->close();
    // The second close finds nothing open and must not forget which word was just closed, or the
    // next hover would open it again.
    controller->close();
    // The popup gone, the pointer is on the word again and rests there.
    controller->hover(green, true);
    // Two seconds is far more than the delay, so a word that is still closed afterwards was held
    // back and not just late.
    m_clock->advance(2);
    QCOMPARE(controller->selection() == std::nullopt, staysClosed);
    if (!staysClosed)
        return;
    // Leaving the word and coming back opens it after the usual rest.
    controller->hover(green, false);
    controller->hover(green, true);
    // Stopping 0.05 short shows that the second arrival waits the full delay and gets no credit
    // for the earlier two seconds.
    m_clock->advance(WordLookupController::hoverDelay - 0.05);
    QCOMPARE(controller->selection(), std::nullopt);
    m_clock->advance(0.05);
    QCOMPARE(controller->selection(), green);
}

// The hold on a closed word ends as soon as the pointer enters another word, even with no leave
// reported for the first.
void WordLookupControllerTest::anotherWordEndsAClosedWordsRest()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "green leaves grow")});
    auto controller = live();
    const WordSelection green = word("a", 0, "green");
    const WordSelection leaves = word("a", 6, "leaves");

    controller->hover(green, true);
    controller->open(green, false);
    controller->close();
    // The pointer goes straight on to the next word, which opens; back on the first, so does it.
    controller->hover(leaves, true);
    m_clock->advance(WordLookupController::hoverDelay);
    QCOMPARE(controller->selection(), leaves);
    controller->close();
    // "leaves" was closed under the pointer and is now the held word. Moving to "green" must open
    // normally, since the earlier hold on it is gone.
    controller->hover(leaves, false);
    controller->hover(green, true);
    m_clock->advance(WordLookupController::hoverDelay);
    QCOMPARE(controller->selection(), green);

    // A click on the closed word opens it at once, resting pointer or not.
    controller->close();
    // "green" was just closed, so this hover is held back; the click must not be.
    controller->hover(green, true);
    controller->open(green, false);
    QCOMPARE(controller->selection(), green);
}

void WordLookupControllerTest::keyboardOpen_data()
{
    QTest::addColumn<QList<CaptionSegment>>("visible");
    QTest::addColumn<std::optional<WordSelection>>("opened");

    QTest::newRow("empty surface") << QList<CaptionSegment>{} << std::optional<WordSelection>{};
    // "c" has no source text, so "b" is the latest caption that counts. Its opening quotation mark
    // takes offset 0, which puts "New" at 1.
    QTest::newRow("first word of the latest source text")
        << QList<CaptionSegment>{caption("a", "Old words"), caption("b", "«New» words", "新"),
                                 caption("c", "", "译")}
        << std::optional<WordSelection>{word("b", 1, "New")};
    // The keyboard does not fall back to an earlier caption: nothing opens, although the words of
    // "a" are still offered to the pointer.
    QTest::newRow("latest caption holds only punctuation")
        << QList<CaptionSegment>{caption("a", "Earlier words"), caption("b", "... ?")}
        << std::optional<WordSelection>{};
}

void WordLookupControllerTest::keyboardOpen()
{
    QFETCH(QList<CaptionSegment>, visible);
    QFETCH(std::optional<WordSelection>, opened);

    m_lesson->start();
    m_lesson->setSegments(visible);
    const auto controller = live();
    controller->keyboardOpen();
    QCOMPARE(controller->selection(), opened);
    QCOMPARE(controller->keyboardRequest(), opened.has_value());
    // When nothing opens there must be no snapshot either, or the surface would stay frozen with
    // no lookup to close.
    QCOMPARE(controller->snapshot().has_value(), opened.has_value());
}

// Every opening has its own request identifier that can be claimed once. This keeps one opening
// from being presented twice and a late claim from showing an outdated one.
void WordLookupControllerTest::presentationClaimedOncePerOpening()
{
    m_lesson->start();
    m_lesson->setSegments({caption("a", "Hello")});
    const auto controller = live();
    const WordSelection hello = word("a", 0, "Hello");
    // Nothing is open, so there is no request to match and any identifier is refused.
    QVERIFY(!controller->claimSystemPresentation(QUuid::createUuid()));

    controller->open(hello, false);
    const QUuid first = *controller->presentationRequest();
    QVERIFY(controller->claimSystemPresentation(first));
    QVERIFY(!controller->claimSystemPresentation(first));

    // Clicking the open word again keeps the selection but can show the presentation again.
    QSignalSpy selectionChanged(controller.get(), &WordLookupController::selectionChanged);
    controller->open(hello, false);
    // The selected word is the same, so no change is announced; the new request is the only sign
    // of the second click.
    QCOMPARE(selectionChanged.count(), 0);
    const QUuid second = *controller->presentationRequest();
    QVERIFY(second != first);
    // The outdated identifier is tried before the current one, which shows that it fails for being
    // old and does not use up the new request.
    QVERIFY(!controller->claimSystemPresentation(first));
    QVERIFY(controller->claimSystemPresentation(second));

    // This request is never claimed, so the refusal at the end comes from the close and not from
    // an earlier claim.
    controller->open(hello, false);
    const QUuid third = *controller->presentationRequest();
    controller->close();
    QVERIFY(!controller->claimSystemPresentation(third));
}

// Runs on a core application without a GUI. The generated moc code is included after it because
// classes with Q_OBJECT are defined in this source file, and the code needs their full
// definitions.
QTEST_GUILESS_MAIN(WordLookupControllerTest)
#include "tst_word_lookup_controller.moc"
