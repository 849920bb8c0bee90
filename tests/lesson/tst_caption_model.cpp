/*
 * Checks how caption and microphone data is read from JSON, written back, compared and turned into
 * a clock label. Most reading tests are table driven: a row's bytes go through readerOf into a
 * fromJson call, failureOf turns a thrown StrictJsonError into its reason, and an empty optional
 * marks a row that must fail. Writing tests send values out through toJson and then check the
 * result or read it back. The later tests fill in a CaptionSegment by hand and pin down which of
 * its optional timing fields decides the result.
 */
#include "LessonTestPrinting.h"
#include "lesson/CaptionSegment.h"
#include "lesson/ConfirmedLessonContent.h"
#include "lesson/MicrophoneSelection.h"
#include "support/StrictJson.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tarvex;

Q_DECLARE_METATYPE(std::optional<tarvex::MicrophoneSelection>)
Q_DECLARE_METATYPE(std::optional<tarvex::CaptionParagraphMetadata>)
Q_DECLARE_METATYPE(std::optional<tarvex::CaptionPairMetadata>)
Q_DECLARE_METATYPE(std::optional<tarvex::Date>)

class CaptionModelTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls the slot with the _data suffix first and then runs its namesake once per row,
    // so the two names must stay matched.
    void microphoneSelectionReading_data();
    void microphoneSelectionReading();
    void microphoneSelectionWriting();
    void deviceSnapshotReading();
    void paragraphReading_data();
    void paragraphReading();
    void pairReading_data();
    void pairReading();
    void metadataWriting();
    void segmentEquality();
    void audioTimestamp_data();
    void audioTimestamp();
    void readingClock_data();
    void readingClock();
};

namespace {

const QString invalidKeyCount = QStringLiteral("Invalid number of keys found, expected one.");

JsonObjectReader readerOf(const QByteArray &json)
{
    return JsonObjectReader(StrictJson::parseObject(json));
}

// The reason a read failed, or an empty text when it succeeded.
template <typename Read>
QString failureOf(Read read)
{
    // Only StrictJsonError is caught; an exception of another type leaves this function and is not
    // counted as a failed read. Callers tell failure from success by the text alone, so a reason
    // must not be empty.
    try {
        read();
    } catch (const StrictJsonError &error) {
        return error.reason();
    }
    return {};
}

CaptionParagraphMetadata paragraph(std::optional<double> start)
{
    CaptionParagraphMetadata metadata;
    metadata.sourceAudioStartMs = start;
    return metadata;
}

CaptionPairMetadata pair(std::optional<double> start)
{
    CaptionPairMetadata metadata;
    metadata.sourceAudioStartMs = start;
    return metadata;
}

// 2024-03-01 01:05:07 UTC, which is 09:05:07 in Shanghai.
const Date morning = Date::fromSecondsSince1970(1709255107.0);

} // namespace

// Exactly one of the two known keys, systemDefault and device, must be present; other keys are not
// counted, so zero and two known keys give the same message. An empty reason column means that the
// row succeeds, or that it fails for some cause other than the key count.
void CaptionModelTest::microphoneSelectionReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<MicrophoneSelection>>("expected");
    QTest::addColumn<QString>("reason");

    const std::optional<MicrophoneSelection> unreadable;
    const auto systemDefault = std::optional(MicrophoneSelection::systemDefault());
    const auto usb = std::optional(MicrophoneSelection::device(QStringLiteral("usb-1")));

    QTest::newRow("system default") << QByteArray(R"({"systemDefault":{}})") << systemDefault << "";
    QTest::newRow("system default members ignored")
        << QByteArray(R"({"systemDefault":{"uid":"x"}})") << systemDefault << "";
    QTest::newRow("device") << QByteArray(R"({"device":{"uid":"usb-1"}})") << usb << "";
    QTest::newRow("device with unrelated members")
        << QByteArray(R"({"device":{"uid":"usb-1","name":"USB"},"note":1})") << usb << "";
    // An empty uid is accepted as a device choice. The expected value is built from a null
    // QString, which compares equal to the empty one read from the text.
    QTest::newRow("empty uid") << QByteArray(R"({"device":{"uid":""}})")
                               << std::optional(MicrophoneSelection::device(QString())) << "";
    QTest::newRow("empty object") << QByteArray("{}") << unreadable << invalidKeyCount;
    QTest::newRow("only unrelated members")
        << QByteArray(R"({"microphone":{}})") << unreadable << invalidKeyCount;
    QTest::newRow("both cases") << QByteArray(R"({"device":{"uid":"usb-1"},"systemDefault":{}})")
                                << unreadable << invalidKeyCount;
    // The key count is 1 in this row and in the four that follow, so the error has to come from
    // the value behind the key.
    QTest::newRow("system default holds a number")
        << QByteArray(R"({"systemDefault":3})") << unreadable << "";
    QTest::newRow("system default holds null")
        << QByteArray(R"({"systemDefault":null})") << unreadable << "";
    QTest::newRow("device without uid") << QByteArray(R"({"device":{}})") << unreadable << "";
    QTest::newRow("numeric uid") << QByteArray(R"({"device":{"uid":7}})") << unreadable << "";
    QTest::newRow("device holds a string")
        << QByteArray(R"({"device":"usb-1"})") << unreadable << "";
    QTest::newRow("case name in other letter case")
        << QByteArray(R"({"SystemDefault":{}})") << unreadable << invalidKeyCount;
}

void CaptionModelTest::microphoneSelectionReading()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<MicrophoneSelection>, expected);
    QFETCH(QString, reason);

    // Stays empty when fromJson throws, because the assignment is then not reached. Comparing it
    // with expected therefore covers both outcomes.
    std::optional<MicrophoneSelection> read;
    const QString failure =
        failureOf([&] { read = MicrophoneSelection::fromJson(readerOf(json)); });
    QCOMPARE(read, expected);
    if (expected)
        return;
    QVERIFY(!failure.isEmpty());
    // A row without a named reason must still not fail on the key count, since its single known
    // key was counted correctly.
    if (!reason.isEmpty())
        QCOMPARE(failure, reason);
    else
        QVERIFY(failure != invalidKeyCount);
}

void CaptionModelTest::microphoneSelectionWriting()
{
    QCOMPARE(StrictJson::write(MicrophoneSelection::systemDefault().toJson()),
             QByteArray(R"({"systemDefault":{}})"));
    QCOMPARE(StrictJson::write(MicrophoneSelection::device(QStringLiteral("usb-1")).toJson()),
             QByteArray(R"({"device":{"uid":"usb-1"}})"));
    for (const auto &selection : {MicrophoneSelection::systemDefault(),
                                  MicrophoneSelection::device(QStringLiteral("麦克风 \"2\""))}) {
        QCOMPARE(MicrophoneSelection::fromJson(readerOf(StrictJson::write(selection.toJson()))),
                 selection);
    }
}

// Both uid and name must be present and must be strings. Failures are checked just for a non-empty
// reason, so the wording of these errors is free to change.
void CaptionModelTest::deviceSnapshotReading()
{
    const AudioInputDevice device{QStringLiteral("usb-1"), QStringLiteral("USB Audio")};
    QCOMPARE(AudioInputDevice::fromJson(readerOf(StrictJson::write(device.toJson()))), device);
    QCOMPARE(AudioInputDevice::fromJson(readerOf(R"({"name":"USB Audio","uid":"usb-1","x":[]})")),
             device);
    QVERIFY(
        !failureOf([] { AudioInputDevice::fromJson(readerOf(R"({"uid":"usb-1"})")); }).isEmpty());
    QVERIFY(!failureOf([] {
                 AudioInputDevice::fromJson(readerOf(R"({"uid":"u","name":3})"));
             }).isEmpty());
    // Null is refused here, unlike the optional times of a paragraph, where it means the value is
    // absent.
    QVERIFY(!failureOf([] {
                 AudioInputDevice::fromJson(readerOf(R"({"uid":null,"name":"n"})"));
             }).isEmpty());
}

// side and confirmedRanges are required, and an empty list is accepted where a null one is not.
// The two times and the boundary reason may be missing or null. Each failing row has a single
// defect, so a failure points at one rule.
void CaptionModelTest::paragraphReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<CaptionParagraphMetadata>>("expected");

    const std::optional<CaptionParagraphMetadata> unreadable;
    CaptionParagraphMetadata full;
    full.side = CaptionEventSide::translation;
    full.sourceAudioStartMs = 12.5;
    full.sourceAudioEndMs = 900;
    full.boundaryReason = QStringLiteral("pause");
    // Each pair is start then end: in the row named full, startUTF8 7 and endUTF8 12 become {7,
    // 12} although the text lists the end first.
    full.confirmedRanges = {{0, 6}, {7, 12}};

    QTest::newRow("minimal") << QByteArray(R"({"side":"source","confirmedRanges":[]})")
                             << std::optional(CaptionParagraphMetadata{});
    QTest::newRow("full")
        << QByteArray(
               R"({"confirmedRanges":[{"startUTF8":0,"endUTF8":6},{"endUTF8":12,"startUTF8":7}],)"
               R"("side":"translation","sourceAudioStartMs":12.5,"sourceAudioEndMs":900,)"
               R"("boundaryReason":"pause","speaker":"A"})")
        << std::optional(full);
    QTest::newRow("nulls mean absent")
        << QByteArray(R"({"side":"source","sourceAudioStartMs":null,"sourceAudioEndMs":null,)"
                      R"("boundaryReason":null,"confirmedRanges":[]})")
        << std::optional(CaptionParagraphMetadata{});
    QTest::newRow("no ranges") << QByteArray(R"({"side":"source"})") << unreadable;
    QTest::newRow("null ranges") << QByteArray(R"({"side":"source","confirmedRanges":null})")
                                 << unreadable;
    QTest::newRow("no side") << QByteArray(R"({"confirmedRanges":[]})") << unreadable;
    QTest::newRow("side in other case")
        << QByteArray(R"({"side":"Source","confirmedRanges":[]})") << unreadable;
    QTest::newRow("unknown side") << QByteArray(R"({"side":"both","confirmedRanges":[]})")
                                  << unreadable;
    QTest::newRow("time as text")
        << QByteArray(R"({"side":"source","sourceAudioStartMs":"12","confirmedRanges":[]})")
        << unreadable;
    QTest::newRow("reason as number")
        << QByteArray(R"({"side":"source","boundaryReason":1,"confirmedRanges":[]})") << unreadable;
    QTest::newRow("range not an object")
        << QByteArray(R"({"side":"source","confirmedRanges":[[0,6]]})") << unreadable;
    QTest::newRow("range without end")
        << QByteArray(R"({"side":"source","confirmedRanges":[{"startUTF8":0}]})") << unreadable;
    // Offsets are whole numbers: 0.5 is an error and is not rounded or cut to 0.
    QTest::newRow("fractional offset")
        << QByteArray(R"({"side":"source","confirmedRanges":[{"startUTF8":0.5,"endUTF8":6}]})")
        << unreadable;
}

void CaptionModelTest::paragraphReading()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<CaptionParagraphMetadata>, expected);
    std::optional<CaptionParagraphMetadata> read;
    const QString failure =
        failureOf([&] { read = CaptionParagraphMetadata::fromJson(readerOf(json)); });
    QCOMPARE(read, expected);
    // A failing row must leave read empty and also give a non-empty reason, and a good row must
    // give none. The line above alone would accept an error whose reason is blank.
    QCOMPARE(failure.isEmpty(), expected.has_value());
}

// closed is the one required member and has to be a JSON boolean: the text "false", the number 0
// and null are refused rather than converted. The times may be missing or null but not of another
// type.
void CaptionModelTest::pairReading_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<std::optional<CaptionPairMetadata>>("expected");
    const std::optional<CaptionPairMetadata> unreadable;

    QTest::newRow("open pair") << QByteArray(R"({"closed":false})")
                               << std::optional(CaptionPairMetadata{});
    QTest::newRow("timed closed pair")
        << QByteArray(R"({"closed":true,"sourceAudioStartMs":1200.25,"sourceAudioEndMs":3400})")
        << std::optional(CaptionPairMetadata{1200.25, 3400.0, true});
    QTest::newRow("null times") << QByteArray(R"({"closed":true,"sourceAudioStartMs":null})")
                                << std::optional(
                                       CaptionPairMetadata{std::nullopt, std::nullopt, true});
    QTest::newRow("no closed") << QByteArray(R"({"sourceAudioStartMs":1})") << unreadable;
    QTest::newRow("closed as text") << QByteArray(R"({"closed":"false"})") << unreadable;
    QTest::newRow("closed as number") << QByteArray(R"({"closed":0})") << unreadable;
    QTest::newRow("closed null") << QByteArray(R"({"closed":null})") << unreadable;
    QTest::newRow("time as boolean")
        << QByteArray(R"({"closed":true,"sourceAudioEndMs":true})") << unreadable;
}

void CaptionModelTest::pairReading()
{
    QFETCH(QByteArray, json);
    QFETCH(std::optional<CaptionPairMetadata>, expected);
    std::optional<CaptionPairMetadata> read;
    const QString failure =
        failureOf([&] { read = CaptionPairMetadata::fromJson(readerOf(json)); });
    QCOMPARE(read, expected);
    QCOMPARE(failure.isEmpty(), expected.has_value());
}

void CaptionModelTest::metadataWriting()
{
    // Absent values are left out, so an open pair without times is only "closed".
    QCOMPARE(StrictJson::write(CaptionPairMetadata{}.toJson()), QByteArray(R"({"closed":false})"));
    // Compared as a parsed object and not as text, so the check does not go through write. side
    // and the empty range list are written even at their defaults, since reading requires them.
    QCOMPARE(CaptionParagraphMetadata{}.toJson(),
             StrictJson::parseObject(R"({"side":"source","confirmedRanges":[]})"));

    CaptionParagraphMetadata full;
    full.side = CaptionEventSide::translation;
    // 0.125 and 98765.5 have exact binary forms, so the equality checks below do not depend on
    // decimal rounding.
    full.sourceAudioStartMs = 0.125;
    full.sourceAudioEndMs = 98765.5;
    full.boundaryReason = QStringLiteral("句末");
    // The ranges touch at 3 and must come out as two entries; they are not joined into {0, 9}.
    full.confirmedRanges = {{0, 3}, {3, 9}};
    QCOMPARE(full.toJson(),
             StrictJson::parseObject(
                 R"({"side":"translation","sourceAudioStartMs":0.125,"sourceAudioEndMs":98765.5,)"
                 R"("boundaryReason":"句末","confirmedRanges":[{"startUTF8":0,"endUTF8":3},)"
                 R"({"startUTF8":3,"endUTF8":9}]})"));
    QCOMPARE(CaptionParagraphMetadata::fromJson(readerOf(StrictJson::write(full.toJson()))), full);

    const CaptionPairMetadata timed{1.5, std::nullopt, true};
    QCOMPARE(StrictJson::write(timed.toJson()).contains("null"), false);
    QCOMPARE(CaptionPairMetadata::fromJson(readerOf(StrictJson::write(timed.toJson()))), timed);
}

void CaptionModelTest::segmentEquality()
{
    CaptionSegment segment;
    segment.id = QStringLiteral("c-1");
    segment.source = QStringLiteral("Hello");
    segment.pair = CaptionPairMetadata{10.0, 20.0, false};
    segment.receivedAt = morning;
    QCOMPARE(segment, segment);

    CaptionSegment otherReceipt = segment;
    // One millisecond is enough to make two receipt times differ, so they are not compared at
    // whole seconds.
    otherReceipt.receivedAt = morning.addingSeconds(0.001);
    QVERIFY(otherReceipt != segment);
    otherReceipt.receivedAt.reset();
    QVERIFY(otherReceipt != segment);

    CaptionSegment otherPrefix = segment;
    // A prefix that is present but empty is different from one left at its default, so the two
    // cases must not be merged.
    otherPrefix.sourceConfirmedPrefix = QString();
    QVERIFY(otherPrefix != segment);

    // Doubles compare numerically: a segment whose time is not a number equals nothing.
    CaptionSegment notANumber = segment;
    notANumber.timestamp = std::numeric_limits<double>::quiet_NaN();
    QVERIFY(notANumber != notANumber);

    CaptionParagraphMetadata ranges;
    ranges.confirmedRanges = {{0, 3}};
    CaptionParagraphMetadata moreRanges = ranges;
    moreRanges.confirmedRanges.append({3, 5});
    QVERIFY(ranges != moreRanges);

    ConfirmedLessonContent content{QUuid::createUuid(), LessonConfiguration{}, {segment}};
    // The copy keeps the random id, so the segment list is the only difference: two entries
    // against one.
    ConfirmedLessonContent reordered = content;
    reordered.segments.prepend(otherPrefix);
    QCOMPARE(content, content);
    QVERIFY(reordered != content);
}

// The pair decides when there is one, even if it has no start and the paragraph has. Without a
// pair the paragraph decides, and with neither the segment counts as timed. Deciding means asking
// whether a start is present, so a start of 0.0 counts as timed.
void CaptionModelTest::audioTimestamp_data()
{
    QTest::addColumn<std::optional<CaptionPairMetadata>>("pairMetadata");
    QTest::addColumn<std::optional<CaptionParagraphMetadata>>("paragraphMetadata");
    QTest::addColumn<bool>("timed");
    const std::optional<CaptionPairMetadata> noPair;
    const std::optional<CaptionParagraphMetadata> noParagraph;

    QTest::newRow("neither") << noPair << noParagraph << true;
    QTest::newRow("timed pair") << std::optional(pair(0.0)) << noParagraph << true;
    QTest::newRow("untimed pair wins over timed paragraph")
        << std::optional(pair(std::nullopt)) << std::optional(paragraph(5.0)) << false;
    QTest::newRow("timed pair wins over untimed paragraph")
        << std::optional(pair(5.0)) << std::optional(paragraph(std::nullopt)) << true;
    QTest::newRow("timed paragraph") << noPair << std::optional(paragraph(5.0)) << true;
    QTest::newRow("untimed paragraph") << noPair << std::optional(paragraph(std::nullopt)) << false;
}

void CaptionModelTest::audioTimestamp()
{
    QFETCH(std::optional<CaptionPairMetadata>, pairMetadata);
    QFETCH(std::optional<CaptionParagraphMetadata>, paragraphMetadata);
    QFETCH(bool, timed);
    CaptionSegment segment;
    segment.pair = pairMetadata;
    segment.paragraph = paragraphMetadata;
    QCOMPARE(segment.hasAudioTimestamp(), timed);
}

// The expected order is to use the receipt time if there is one, and otherwise to add the
// timestamp to startedAt. Without a receipt time, a missing start, an untimed pair, or a negative
// or non-finite timestamp gives the dash.
void CaptionModelTest::readingClock_data()
{
    QTest::addColumn<std::optional<Date>>("receivedAt");
    QTest::addColumn<std::optional<CaptionPairMetadata>>("pairMetadata");
    QTest::addColumn<double>("timestamp");
    QTest::addColumn<std::optional<Date>>("startedAt");
    QTest::addColumn<QString>("expected");

    const std::optional<Date> none;
    const std::optional<CaptionPairMetadata> noPair;
    const auto untimedPair = std::optional(pair(std::nullopt));
    const double infinity = std::numeric_limits<double>::infinity();
    // 65 seconds before 09:05:07 is 09:04:02, so a timestamp of 65 leads back to the same label as
    // the receipt time.
    const auto start = std::optional(morning.addingSeconds(-65));

    QTest::newRow("received, untimed")
        << std::optional(morning) << untimedPair << 0.0 << none << "09:05:07";
    // Start plus 3600 seconds would read 10:04:02, so the expected label can only come from the
    // receipt time.
    QTest::newRow("received beats start")
        << std::optional(morning) << noPair << 3600.0 << start << "09:05:07";
    QTest::newRow("no start") << none << noPair << 1.0 << none << "—";
    QTest::newRow("start plus timestamp") << none << noPair << 65.0 << start << "09:05:07";
    // 65.999 seconds after the start is 09:05:07.999; rounding would show 09:05:08.
    QTest::newRow("fraction is cut") << none << noPair << 65.999 << start << "09:05:07";
    QTest::newRow("untimed pair") << none << untimedPair << 65.0 << start << "—";
    QTest::newRow("timed pair") << none << std::optional(pair(0.0)) << 65.0 << start << "09:05:07";
    // One second before 09:04:02 would be a valid clock time, but a negative timestamp is refused
    // and not added.
    QTest::newRow("negative timestamp") << none << noPair << -1.0 << start << "—";
    QTest::newRow("infinite timestamp") << none << noPair << infinity << start << "—";
    // An ordering test such as less than zero is false for this value, so it needs a check beyond
    // the one for negatives.
    QTest::newRow("not-a-number timestamp")
        << none << noPair << std::numeric_limits<double>::quiet_NaN() << start << "—";
    // This receipt is a finite number and still cannot be shown, so testing for infinity is not
    // enough. No start is given here or in the next row, so there is nothing to fall back on.
    QTest::newRow("receipt beyond the calendar")
        << std::optional(Date::fromSecondsSince1970(8.64e12 + 1)) << noPair << 0.0 << none << "—";
    QTest::newRow("receipt not finite")
        << std::optional(Date{infinity}) << noPair << 0.0 << none << "—";
    QTest::newRow("afternoon on a 24-hour clock")
        << std::optional(morning.addingSeconds(6 * 3600)) << noPair << 0.0 << none << "15:05:07";
}

void CaptionModelTest::readingClock()
{
    QFETCH(std::optional<Date>, receivedAt);
    QFETCH(std::optional<CaptionPairMetadata>, pairMetadata);
    QFETCH(double, timestamp);
    QFETCH(std::optional<Date>, startedAt);
    QFETCH(QString, expected);

    CaptionSegment segment;
    segment.receivedAt = receivedAt;
    segment.pair = pairMetadata;
    segment.timestamp = timestamp;
    QCOMPARE(segment.readingClock(startedAt, QTimeZone("Asia/Shanghai")), expected);
    // Hours keep a 24-hour clock and Latin digits whatever the user's locale.
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    QCOMPARE(segment.readingClock(startedAt, QTimeZone("Asia/Shanghai")), expected);
    // The default locale belongs to the whole process, so a row that passes sets it to C before
    // the next one starts. Later rows then make their first comparison under C, whatever the
    // locale was at launch.
    QLocale::setDefault(QLocale::c());
}

QTEST_GUILESS_MAIN(CaptionModelTest)
#include "tst_caption_model.moc"
