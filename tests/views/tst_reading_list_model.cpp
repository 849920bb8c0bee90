/*
 * Checks the rows that ReadingListModel builds over a WordLookupController: which captions are
 * shown, which status and placeholder they carry, and how the rows change as a lesson goes on. A
 * live test starts the harnessed lesson, puts texts into its feed, calls run() on the harness and
 * then compares the model with the look-up. Signal spies tell whether a change came as an
 * insertion, a data change, a removal or a reset. The tests of row choice and row texts need no
 * live lesson: the first calls a static function, the second gives the look-up a stored record.
 */
#include "support/CaptionStep.h"

#include "lesson/AppPreferences.h"
#include "lesson/WordLookupController.h"
#include "support/CoordinatorHarness.h"
#include "support/MemoryDefaultsStore.h"
#include "support/OfferedWords.h"
#include "views/lesson/ReadingListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace tarvex;

namespace {

using Side = CaptionEvent::Side;

// The reading list's model over the main window's look-up of a harnessed lesson.
struct ListFixture
{
    ListFixture()
    {
        // No record is given here, unlike in rowTexts(), so the look-up takes its captions from
        // the coordinator's lesson.
        lookup = std::make_unique<WordLookupController>(*harness.coordinator, false, std::nullopt,
                                                        *harness.clock);
        model = std::make_unique<ReadingListModel>(*lookup, *harness.coordinator, preferences);
        // Watches the model's signals and turns inconsistent row bookkeeping, such as an insertion
        // that does not match the row count, into a failure of the running test. Each test that
        // uses the fixture is covered without asking for it.
        tester = std::make_unique<QAbstractItemModelTester>(
            model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    QVariant role(int row, ReadingListModel::Role role) const
    {
        return model->data(model->index(row), role);
    }

    // The model holds exactly what the look-up offers.
    bool matchesLookup() const { return model->segments() == lookup->segments(); }

    // The order of these members matters: the look-up refers to the harness, the model to the
    // look-up and preferences, and the tester to the model. Destruction runs from the bottom, so
    // each goes before what it refers to.
    CoordinatorHarness harness;
    MemoryDefaultsStore store;
    AppPreferences preferences{store, {}};
    std::unique_ptr<WordLookupController> lookup;
    std::unique_ptr<ReadingListModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// The id is always "s", so use one such segment per list. Confirmation flags and metadata keep
// their defaults until the caller sets them.
CaptionSegment segment(const QString &source, const QString &translation)
{
    CaptionSegment segment;
    segment.id = QStringLiteral("s");
    segment.source = source;
    segment.translation = translation;
    return segment;
}

} // namespace

class ReadingListModelTest : public QObject
{
    Q_OBJECT

private slots:
    void rowChoice_data()
    {
        // Holds the stored name of a CaptionDisplay value. rowChoice() dereferences the parsed
        // result without a check, so a new row must use a valid name.
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<bool>("shown");

        QTest::newRow("no text at all") << "bilingual"
                                        << ""
                                        << ""
                                        << "none" << false;
        QTest::newRow("bilingual, source only") << "bilingual"
                                                << "Hi"
                                                << ""
                                                << "none" << true;
        QTest::newRow("bilingual, translation only") << "bilingual"
                                                     << ""
                                                     << "你好"
                                                     << "none" << true;
        QTest::newRow("source, source text") << "source"
                                             << "Hi"
                                             << ""
                                             << "none" << true;
        // Under the source display a translation alone does not make a row, while under the
        // bilingual display above either text is enough.
        QTest::newRow("source, translation only") << "source"
                                                  << ""
                                                  << "你好"
                                                  << "none" << false;
        QTest::newRow("translation, translated") << "translation"
                                                 << "Hi"
                                                 << "你好"
                                                 << "none" << true;
        // This row and the next two have the same texts and differ only in metadata. An
        // untranslated caption stays visible under the translation display with no metadata or in
        // a closed pair, and is hidden only as a paragraph.
        QTest::newRow("translation, untranslated without paragraph") << "translation"
                                                                     << "Hi"
                                                                     << ""
                                                                     << "none" << true;
        QTest::newRow("translation, untranslated closed pair") << "translation"
                                                               << "Hi"
                                                               << ""
                                                               << "closedPair" << true;
        QTest::newRow("translation, untranslated paragraph") << "translation"
                                                             << "Hi"
                                                             << ""
                                                             << "paragraph" << false;
    }

    void rowChoice()
    {
        QFETCH(QString, display);
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QFETCH(QString, metadata);
        QFETCH(bool, shown);

        CaptionSegment caption = segment(source, translation);
        // Default-made metadata is enough, because it is the presence of a paragraph that decides
        // the case.
        if (metadata == u"paragraph")
            caption.paragraph = CaptionParagraphMetadata{};
        if (metadata == u"closedPair") {
            caption.pair = CaptionPairMetadata{};
            caption.pair->closed = true;
        }
        QCOMPARE(ReadingListModel::isShown(caption, *fromStoredString<CaptionDisplay>(display)),
                 shown);
    }

    void rowTexts_data()
    {
        QTest::addColumn<bool>("sourceConfirmed");
        QTest::addColumn<bool>("translationConfirmed");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QString>("metadata");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("status");

        // With nothing confirmed and no translation yet, the placeholder says that translation is
        // under way and the status that the source is still being revised.
        QTest::newRow("source still revised") << false << false << ""
                                              << "none"
                                              << "翻译中…"
                                              << "原文修订中";
        // Translated text is there, so the placeholder is empty even though the translation is not
        // confirmed. The status alone tells that.
        QTest::newRow("source confirmed, translation not") << true << false << "你好"
                                                           << "none"
                                                           << ""
                                                           << "原文已确认 · 译文待确认";
        QTest::newRow("both confirmed") << true << true << "你好"
                                        << "none"
                                        << ""
                                        << "";
        // A closed pair gets no more text, so the placeholder says that no translation was
        // provided instead of promising one.
        QTest::newRow("a closed pair without translation") << true << false << ""
                                                           << "closedPair"
                                                           << "未提供译文"
                                                           << "";
        // The flags and texts are those of the first row, yet the status is empty: a pair shows
        // its state through the placeholder only.
        QTest::newRow("an open pair without translation") << false << false << ""
                                                          << "openPair"
                                                          << "翻译中…"
                                                          << "";
        // A paragraph has neither placeholder nor status, although its source is confirmed and its
        // translation is missing.
        QTest::newRow("a paragraph without translation") << true << false << ""
                                                         << "paragraph"
                                                         << ""
                                                         << "";
    }

    void rowTexts()
    {
        QFETCH(bool, sourceConfirmed);
        QFETCH(bool, translationConfirmed);
        QFETCH(QString, translation);
        QFETCH(QString, metadata);
        QFETCH(QString, placeholder);
        QFETCH(QString, status);

        CaptionSegment caption = segment(QStringLiteral("Hello"), translation);
        caption.sourceConfirmed = sourceConfirmed;
        caption.translationConfirmed = translationConfirmed;
        if (metadata == u"paragraph")
            caption.paragraph = CaptionParagraphMetadata{};
        // Matches both "openPair" and "closedPair"; the line that sets closed then tells them
        // apart.
        if (metadata.endsWith(u"Pair")) {
            caption.pair = CaptionPairMetadata{};
            caption.pair->closed = metadata == u"closedPair";
        }
        LessonRecord record;
        record.id = QUuid::createUuid();
        record.segments = {caption};
        CoordinatorHarness harness;
        // The record is handed to the look-up, so its single caption becomes the model's only row
        // and the harness never has to start a lesson.
        WordLookupController lookup(*harness.coordinator, false, record, *harness.clock);
        MemoryDefaultsStore store;
        AppPreferences preferences(store, {});
        ReadingListModel model(lookup, *harness.coordinator, preferences);

        QCOMPARE(model.rowCount(), 1);
        const QModelIndex row = model.index(0);
        QCOMPARE(row.data(ReadingListModel::TranslationPlaceholderRole).toString(), placeholder);
        QCOMPARE(row.data(ReadingListModel::StatusRole).toString(), status);
        // The translation line is shown exactly when there is translated text. Whether it is
        // confirmed affects the next role, not this one.
        QCOMPARE(row.data(ReadingListModel::ShowTranslationRole).toBool(), !translation.isEmpty());
        QCOMPARE(row.data(ReadingListModel::TranslationPrimaryRole).toBool(), translationConfirmed);
        // The source display has no translation line and no placeholder for it.
        preferences.setCaptionDisplay(CaptionDisplay::source);
        // The same index is read again right after the preference changes, with no run() between,
        // so the roles must follow the display at once. The row itself stays, as its source text
        // is not empty.
        QCOMPARE(row.data(ReadingListModel::TranslationPlaceholderRole).toString(), QString());
        QVERIFY(!row.data(ReadingListModel::ShowTranslationRole).toBool());
    }

    void placeholderFollowsTextAndNotice()
    {
        ListFixture f;
        QVERIFY(f.harness.startLive());
        // A running lesson without captions is waiting for speech, which is a different text from
        // the one expected after the interruption below.
        QCOMPARE(f.model->placeholderKey(), QStringLiteral("等待语音字幕…"));
        // A caption whose only text is empty is still nothing to show.
        f.harness.feed()->text(QStringLiteral("c1"), Side::source, QString(), 0, false);
        // The number after the text rises with each new text of the same caption and side: 0 for
        // the first, 1 for its revision.
        f.harness.feed()->text(QStringLiteral("c1"), Side::source, QString(), 1, false);
        f.harness.run();
        QCOMPARE(f.model->placeholderKey(), QStringLiteral("等待语音字幕…"));
        // Text without a word has nothing for the keyboard look-up; the look-up agrees.
        QSignalSpy words(f.model.get(), &ReadingListModel::hasWordsChanged);
        // An ellipsis and a question mark make a row, so the placeholder goes, but they hold no
        // word to look up.
        f.harness.feed()->text(QStringLiteral("c2"), Side::source, QStringLiteral("… ?"), 0, false);
        f.harness.run();
        QVERIFY(f.model->placeholderKey().isEmpty());
        QVERIFY(!f.model->hasWords());
        QCOMPARE(f.model->hasWords(), f.lookup->hasWords());
        f.harness.feed()->text(QStringLiteral("c2"), Side::source, QStringLiteral("… ? Yes"), 1,
                               false);
        f.harness.run();
        QVERIFY(f.model->hasWords());
        // The spy has been listening since before the wordless text, so a count of 1 also proves
        // that the text without a word sent no signal.
        QCOMPARE(words.count(), 1);
        // Neither text of "c2" was final, so the interruption leaves no row and no words.
        f.harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
        f.harness.run();
        // The broken stream took the provisional text with it.
        QVERIFY(!f.model->hasWords());
        QCOMPARE(f.model->placeholderKey(), QStringLiteral("暂无字幕。"));
    }

    void followsTheLessonRowByRow()
    {
        ListFixture f;
        QVERIFY(f.harness.startLive());
        // The spies are made after the lesson has started, so they count only what the captions
        // cause.
        QSignalSpy resets(f.model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        auto feed = f.harness.feed();

        // The first caption arrives into the empty list; the rest are appended.
        for (int i = 0; i < 5; ++i) {
            const QString id = QStringLiteral("c%1").arg(i);
            // Sent as final, with the final text passed along, so these five captions outlive the
            // interruption at the end of the test.
            feed->text(id, Side::source, QStringLiteral("Words %1").arg(i), 0, true,
                       QStringLiteral("Words %1").arg(i));
            feed->text(id, Side::translation, QStringLiteral("词 %1").arg(i), 0, true,
                       QStringLiteral("词 %1").arg(i));
            f.harness.run();
            QVERIFY(f.matchesLookup());
        }
        QCOMPARE(f.model->rowCount(), 5);
        // Each caption may change the list's structure once: its translation must not add a row of
        // its own, or the sum would exceed 5.
        QCOMPARE(inserted.count() + resets.count(), 5);
        // Argument 1 of rowsInserted is the first new row. The fifth caption must land at row 4,
        // the end of the list.
        QCOMPARE(inserted.last().at(1).toInt(), 4);

        // An open caption near the end is revised: only its row changes.
        changed.clear();
        feed->text(QStringLiteral("c5"), Side::source, QStringLiteral("Open"), 0, false);
        f.harness.run();
        feed->text(QStringLiteral("c5"), Side::source, QStringLiteral("Open text"), 1, false);
        f.harness.run();
        QVERIFY(f.matchesLookup());
        // The spy was cleared before "c5" arrived, so this also shows that inserting the row sent
        // no dataChanged; only the revision did.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 5);

        // A caption of an earlier paragraph lands between the others.
        inserted.clear();
        CaptionEvent::Text early;
        early.id = QStringLiteral("early");
        // The order places the caption instead of its time of arrival: with 2 it comes directly
        // after "c2", at row 3, and pushes "c5" from row 5 to row 6.
        early.order = 2;
        early.text = QStringLiteral("Late arrival");
        feed->send(feed->event(early));
        f.harness.run();
        QVERIFY(f.matchesLookup());
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(f.model->rowOf(QStringLiteral("early")), f.model->rowOf(QStringLiteral("c2")) + 1);
        QCOMPARE(f.model->rowOf(QStringLiteral("c5")), 6);

        // The stream breaks: provisional text goes and the captions without final text with it.
        f.harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
        f.harness.run();
        QVERIFY(f.matchesLookup());
        // rowOf() gives -1 for a caption that has no row.
        QCOMPARE(f.model->rowOf(QStringLiteral("early")), -1);
        // Of the seven rows, "c5" and "early" had no final text and go, which leaves the first
        // five.
        QCOMPARE(f.model->rowCount(), 5);
        // This spy was never cleared, so it speaks for the whole test: even the first caption and
        // the interruption must come as row changes. A reset would make a view lose its place.
        QCOMPARE(resets.count(), 0);
    }

    // Over every sequence of replies, the rows follow the lesson one change at a time: a caption
    // event inserts or changes at most one row, nothing moves while a word is open, and after
    // every step the rows are what the look-up offers.
    void rowsFollowEverySequence_data() { CaptionStep::addSequenceRows(); }

    void rowsFollowEverySequence()
    {
        QFETCH(QString, sequence);
        ListFixture f;
        QVERIFY(f.harness.startLive());
        auto feed = f.harness.feed();
        QSignalSpy resets(f.model.get(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(f.model.get(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(f.model.get(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(f.model.get(), &QAbstractItemModel::dataChanged);
        // True while a word is open. It lowers the limit on row changes from one to none.
        bool frozen = false;
        const QList<CaptionStep> steps = CaptionStep::sequence(sequence);
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const CaptionStep &step = steps.at(i);
            // Cleared before each step, so the counts below belong to that step alone.
            resets.clear();
            inserted.clear();
            removed.clear();
            changed.clear();
            if (step.kind == CaptionStep::Kind::event) {
                QVERIFY(step.send(*feed));
            } else if (step.kind == CaptionStep::Kind::freeze) {
                // Takes the first word offered, so a sequence may freeze only once a caption with
                // a word has arrived; first() needs a list that is not empty.
                f.lookup->open(offeredWords(*f.lookup).first(), false);
                frozen = true;
            } else if (step.kind == CaptionStep::Kind::unfreeze) {
                f.lookup->close();
                frozen = false;
            } else if (step.kind == CaptionStep::Kind::discard) {
                f.harness.coordinator->interrupt(CaptionNotice::networkUnavailable);
            }
            f.harness.run();
            const QString where = QStringLiteral("after step %1").arg(i);
            QVERIFY2(f.matchesLookup(), qPrintable(where));
            // The limits below hold for caption events only. Closing a word may bring several
            // held-back rows at once, and an interruption may remove rows.
            if (step.kind != CaptionStep::Kind::event)
                continue;
            QVERIFY2(resets.isEmpty() && removed.isEmpty(), qPrintable(where));
            // Insertions and changes are added together, so an event that inserts one row and also
            // touches another counts 2 and fails. While a word is open, even one is too many.
            QVERIFY2(inserted.size() + changed.size() <= (frozen ? 0 : 1), qPrintable(where));
        }
        // The lesson's whole list, taken in at once, gives the same rows.
        ReadingListModel fresh(*f.lookup, *f.harness.coordinator, f.preferences);
        QVERIFY(fresh.segments() == f.model->segments());
    }

    void aFrozenLookUpCatchesUpOnClose()
    {
        ListFixture f;
        QVERIFY(f.harness.startLive());
        auto feed = f.harness.feed();
        feed->text(QStringLiteral("c0"), Side::source, QStringLiteral("Hello there"), 0, false);
        f.harness.run();
        // Opening a word freezes the list at this moment, with "c0" as its only row.
        f.lookup->open(offeredWords(*f.lookup).first(), false);
        // While the word is open the list stands still.
        feed->text(QStringLiteral("c0"), Side::source, QStringLiteral("Hello there friend"), 1,
                   false);
        // Two new captions and the revision of "c0" are held back together, so the catch-up has to
        // handle both new rows and changed text.
        feed->text(QStringLiteral("c1"), Side::source, QStringLiteral("Next"), 0, false);
        feed->text(QStringLiteral("c2"), Side::source, QStringLiteral("And next"), 0, false);
        f.harness.run();
        // The row count alone would miss the revision, so the text is checked as well: "friend"
        // must not show yet.
        QCOMPARE(f.model->rowCount(), 1);
        QCOMPARE(f.model->data(f.model->index(0), ReadingListModel::SourceRole).toString(),
                 QStringLiteral("Hello there"));
        f.lookup->close();
        f.harness.run();
        QVERIFY(f.matchesLookup());
        // The one row from before and the two held back make 3; comparing with the look-up covers
        // the revised text.
        QCOMPARE(f.model->rowCount(), 3);
    }

    void aNewLessonStartsEmpty()
    {
        ListFixture f;
        QVERIFY(f.harness.startLive());
        // Sent as final, so the row is settled before the lesson ends and an empty list afterwards
        // cannot be explained by dropped provisional text.
        f.harness.feed()->text(QStringLiteral("c0"), Side::source, QStringLiteral("Hi"), 0, true,
                               QStringLiteral("Hi"));
        f.harness.run();
        QCOMPARE(f.model->rowCount(), 1);
        f.harness.coordinator->end();
        f.harness.run();
        QCOMPARE(f.harness.coordinator->phase(), SessionPhase::ended);
        // The same harness, look-up and model go on into the second lesson, so rows left over from
        // the first would show up here.
        QVERIFY(f.harness.startLive());
        QVERIFY(f.matchesLookup());
        QCOMPARE(f.model->rowCount(), 0);
    }
};

// The model needs no window, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(ReadingListModelTest)
#include "tst_reading_list_model.moc"
