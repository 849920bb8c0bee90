/*
 * Checks how a lesson record turns into plain text, answers a search, compares with another record
 * and stores its status. The text and search tests are table-driven: a data slot supplies rows,
 * and the slot of the same name builds a fresh record for each row. Caption times are seconds
 * counted from the lesson's start, so the expected clock times depend on the fixed start date and
 * on the time zone set before the first test. The last test pins the status and store error cases
 * to literal lists.
 */
#include "LessonTestPrinting.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"

#include <QTest>

#include <limits>

using namespace tarvex;

class LessonRecordTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plainText_data();
    void plainText();
    void matches_data();
    void matches();
    void equality();
    void statusAndErrorCases();
};

namespace {

// 2024-03-01 01:00:00 UTC: 01:00:00 in the UTC zone the test runs in.
const Date lessonStart = Date::fromSecondsSince1970(1709254800.0);

// Fills in just the fields the text and search tests depend on; the others keep their defaults,
// which the equality test later changes one at a time.
CaptionSegment segment(const QString &id, qint64 order, double timestamp, const QString &source,
                       const QString &translation)
{
    CaptionSegment caption;
    caption.id = id;
    caption.order = order;
    caption.timestamp = timestamp;
    caption.source = source;
    caption.translation = translation;
    return caption;
}

} // namespace

// Qt Test runs this slot before the first test function. In another zone the same start would
// print another hour, and the expected texts would not match.
void LessonRecordTest::initTestCase()
{
    // The plain text uses the computer's time zone.
    qputenv("TZ", "UTC");
}

void LessonRecordTest::plainText_data()
{
    QTest::addColumn<QList<CaptionSegment>>("segments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no segments") << QList<CaptionSegment>{} << "";
    // The header is the start plus the caption's timestamp: 01:00:00 plus 5 seconds gives
    // [01:00:05].
    QTest::newRow("both texts") << QList{segment("a", 0, 5, "Hello.", "你好。")}
                                << "[01:00:05]\nHello.\n你好。";
    QTest::newRow("empty source") << QList{segment("a", 0, 5, "", "你好。")}
                                  << "[01:00:05]\n你好。";
    QTest::newRow("empty translation")
        << QList{segment("a", 0, 5, "Hello.", "")} << "[01:00:05]\nHello.";
    // The line break after the header stays even when no text follows it, whereas an empty source
    // or translation on its own leaves no blank line.
    QTest::newRow("both empty") << QList{segment("a", 0, 5, "", "")} << "[01:00:05]\n";
    // Order 2 is stored first but printed last. The captions "a" and "b" both have order 1, so
    // they keep their stored sequence, which needs a stable sort. A blank line separates captions,
    // and none follows the last.
    QTest::newRow("sorted by order, ties keep stored order")
        << QList{segment("c", 2, 20, "Third.", ""), segment("a", 1, 10, "First.", ""),
                 segment("b", 1, 15, "Second.", "")}
        << "[01:00:10]\nFirst.\n\n[01:00:15]\nSecond.\n\n[01:00:20]\nThird.";
}

void LessonRecordTest::plainText()
{
    QFETCH(QList<CaptionSegment>, segments);
    QFETCH(QString, expected);
    LessonRecord record;
    record.startedAt = lessonStart;
    record.segments = segments;
    QCOMPARE(record.plainText(), expected);
}

void LessonRecordTest::matches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("expected");
    QTest::newRow("empty") << "" << true;
    // A query is trimmed before the search, and one that is blank after trimming matches the
    // record, as an empty one does.
    QTest::newRow("only spaces and newlines") << "  \n\t " << true;
    QTest::newRow("title in other case") << "organic CHEMISTRY" << true;
    QTest::newRow("padded title words") << "  Chemistry\n" << true;
    // Accents are ignored as well as case: "cafe" finds "Café" in the first caption's source.
    QTest::newRow("source without accents") << "cafe" << true;
    QTest::newRow("translation") << "咖啡馆" << true;
    QTest::newRow("second caption") << "molecules" << true;
    QTest::newRow("absent") << "physics" << false;
    // Trimming touches the ends only. The title has a space between its words, so the query
    // without it finds nothing.
    QTest::newRow("inner spaces kept") << "organicchemistry" << false;
}

void LessonRecordTest::matches()
{
    QFETCH(QString, query);
    QFETCH(bool, expected);
    LessonRecord record;
    record.title = QStringLiteral("Organic Chemistry");
    record.segments = {segment("a", 0, 1, "We met at the Café.", "我们在咖啡馆见面。"),
                       segment("b", 1, 2, "Molecules bond.", "")};
    QCOMPARE(record.matches(query), expected);
}

void LessonRecordTest::equality()
{
    LessonRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Lesson");
    record.startedAt = lessonStart;
    record.duration = 12.5;
    record.segments = {segment("a", 0, 1, "Hi.", "嗨。")};
    // This baseline has a finite duration, so it equals itself; each variant below starts as a
    // copy and differs in one field.
    QCOMPARE(record, record);

    LessonRecord otherCourseName = record;
    otherCourseName.courseNameSnapshot = QStringLiteral("Physics");
    QVERIFY(otherCourseName != record);

    LessonRecord editedSegment = record;
    // A change deep inside one caption must reach the comparison of whole records, even though the
    // visible text is the same.
    editedSegment.segments[0].translationConfirmed = true;
    QVERIFY(editedSegment != record);

    LessonRecord ended = record;
    ended.endedAt = lessonStart.addingSeconds(12.5);
    QVERIFY(ended != record);

    // A duration that is not a number makes a record unequal even to itself.
    LessonRecord unknownDuration = record;
    unknownDuration.duration = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(unknownDuration != unknownDuration);
}

void LessonRecordTest::statusAndErrorCases()
{
    const QList<LessonRecordStatus> statuses{LessonRecordStatus::recording,
                                             LessonRecordStatus::completed,
                                             LessonRecordStatus::interrupted};
    QCOMPARE(allCases<LessonRecordStatus>(), statuses);
    for (LessonRecordStatus status : statuses)
        QCOMPARE(fromStoredString<LessonRecordStatus>(storedString(status)), status);
    // The round trip above would still pass if a stored name were changed, so one name is also
    // pinned to its literal.
    QCOMPARE(storedString(LessonRecordStatus::interrupted), QStringLiteral("interrupted"));
    // Wrong case and unknown words both give no value, so a caller can tell unreadable status text
    // from a real status.
    QCOMPARE(fromStoredString<LessonRecordStatus>(u"Completed"), std::nullopt);
    QCOMPARE(fromStoredString<LessonRecordStatus>(u"done"), std::nullopt);

    const QList<LessonRecordStoreError::Case> errors{
        LessonRecordStoreError::notFound, LessonRecordStoreError::invalidRecord,
        LessonRecordStoreError::invalidTitle, LessonRecordStoreError::damagedCloudState};
    QCOMPARE(allCases<LessonRecordStoreError::Case>(), errors);
    try {
        throw LessonRecordStoreError(LessonRecordStoreError::invalidTitle);
    } catch (const LessonRecordStoreError &error) {
        QVERIFY(error == LessonRecordStoreError::invalidTitle);
        // what() returns the bare case name.
        QCOMPARE(QByteArray(error.what()), QByteArray("invalidTitle"));
    }
}

QTEST_GUILESS_MAIN(LessonRecordTest)
#include "tst_lesson_record.moc"
