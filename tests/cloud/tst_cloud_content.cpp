/*
 * Checks how a finished lesson record becomes the JSON uploaded to the cloud, and how that JSON
 * becomes captions again. CloudContent::freeze sorts confirmed captions into groups, toJson and
 * canonicalJSON write them, fromJson reads them strictly and segments() rebuilds captions from
 * them. Small helpers build a valid record, and table rows carry a Change that alters it before
 * freezing. Qt Test calls a slot ending in _data first, then runs the slot of the same name once
 * per row. The tests share constants but no mutable state.
 */
#include "cloud/CloudContent.h"
#include "cloud/CloudRecordCodec.h"
#include "lesson/CaptionSegment.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace tarvex;

namespace {

// 2024-05-01T08:30:00.000Z
const Date lessonStart = *Iso8601::parseWithFractionalSeconds(u"2024-05-01T08:30:00.000Z");

// The baseline that freeze accepts. The duration of 540 s is shorter than the 600 s between start
// and end, so it reaches durationMs unshortened as 540000. There are no segments, so the frozen
// groups stay empty until a test adds some. The id is new on every call and does not appear in the
// frozen JSON.
LessonRecord finishedRecord()
{
    LessonRecord record;
    record.id = QUuid::createUuid();
    record.title = QStringLiteral("Lesson");
    record.startedAt = lessonStart;
    record.endedAt = lessonStart.addingSeconds(600);
    record.duration = 540;
    record.status = LessonRecordStatus::completed;
    record.configuration.microphone = MicrophoneSelection::systemDefault();
    return record;
}

// Confirmation follows the text: a side left empty is unconfirmed, and freeze makes no paragraph
// for it. A test that needs unconfirmed text has to clear the flag afterwards.
CaptionSegment segment(const QString &id, qint64 order, const QString &source,
                       const QString &translation = {})
{
    CaptionSegment segment;
    segment.id = id;
    segment.order = order;
    segment.source = source;
    segment.sourceConfirmed = !source.isEmpty();
    segment.translation = translation;
    segment.translationConfirmed = !translation.isEmpty();
    return segment;
}

// The frozen audio range starts at the timestamp and keeps the length of the pair: 12.0 s gives
// 12000 ms, and 2500 - 1000 = 1500 ms later gives 13500. The receipt time enters the group key in
// milliseconds, so 1714552201.5 appears there as 1714552201500.
CaptionSegment pairSegment(const QString &id, qint64 order, double receivedSince1970,
                           const QString &source, const QString &translation)
{
    CaptionSegment result = segment(id, order, source, translation);
    CaptionPairMetadata pair;
    pair.sourceAudioStartMs = 1000;
    pair.sourceAudioEndMs = 2500;
    result.pair = pair;
    result.timestamp = 12.0;
    result.receivedAt = Date::fromSecondsSince1970(receivedSince1970);
    return result;
}

// The side is set to source even when the caption carries just a translation. The frozen side
// follows the confirmed text instead, which is why the caption with order 1 in the canonical test
// comes out under translation. A start of std::nullopt freezes as null.
CaptionSegment paragraphSegment(const QString &id, qint64 order, const QString &source,
                                const QString &translation, std::optional<double> startMs,
                                const QString &reason)
{
    CaptionSegment result = segment(id, order, source, translation);
    CaptionParagraphMetadata paragraph;
    paragraph.side = CaptionEventSide::source;
    paragraph.sourceAudioStartMs = startMs;
    paragraph.sourceAudioEndMs = 9e9; // beyond the lesson: left out
    paragraph.boundaryReason = reason;
    result.paragraph = paragraph;
    return result;
}

using Change = std::function<void(LessonRecord &)>;

} // namespace

// Lets Qt Test store a Change in a table column and fetch it again. The macro specialises a Qt
// template, so it has to stand outside the namespace.
Q_DECLARE_METATYPE(Change)

class CloudContentTest : public QObject
{
    Q_OBJECT

private slots:
    // Five captions go in out of order and come out as three groups in caption order, renumbered
    // 0, 1 and 2: the pair (caption 0), the connection (captions 1 and 2) and legacy (caption 6).
    // Comparing the whole string also pins member order, escaping and explicit nulls, which a
    // comparison of parsed objects would miss.
    void freezesARecordIntoCanonicalJson()
    {
        LessonRecord record = finishedRecord();
        // This part of the caption id becomes the group id, so both captions built from it land in
        // one group.
        const QString connection = QStringLiteral("0E7A8B1C-2D3F-4A5B-8C6D-7E8F9A0B1C2D");
        const QString older =
            QStringLiteral("soniox/l/g/") + connection + QStringLiteral("/source/b/1");
        // Has text, but is neither confirmed nor given a confirmed prefix, so freeze drops it and
        // legacy holds caption 6 alone.
        CaptionSegment provisional = segment(QStringLiteral("free"), 5, QStringLiteral("Not yet"));
        provisional.sourceConfirmed = false;
        CaptionSegment prefixed =
            segment(QStringLiteral("free2"), 6, QStringLiteral("Tab\there and \u0001 / 中文 more"));
        // The prefix wins over the full source even though segment() has marked the source
        // confirmed, so the frozen text stops before " more". The characters also exercise
        // escaping: the tab and U+0001 are escaped, while the slash and the Chinese text are
        // written as they are.
        prefixed.sourceConfirmedPrefix = QStringLiteral("Tab\there and \u0001 / 中文");
        record.segments = {
            prefixed,
            pairSegment(QStringLiteral("pair-v1:abc:1"), 0, 1714552201.5,
                        QStringLiteral("Hi \"all\""), QStringLiteral("大家好")),
            paragraphSegment(older, 2, QStringLiteral("Second"), QString(), 3000,
                             QStringLiteral("punctuation")),
            paragraphSegment(older, 1, QString(), QStringLiteral("第一"), std::nullopt,
                             QStringLiteral("mystery")),
            provisional,
        };
        const CloudContent content = CloudContent::freeze(record);
        // Paragraph ids depend on the kind of group. A pair uses its group key plus the side; the
        // other groups use "p-", the caption order and the side, so caption 2 gives p-2:source.
        // Paragraph order starts again at 0 for each side. The unknown reason "mystery" becomes
        // null, "punctuation" is kept, and a caption without paragraph metadata gets "legacy".
        const QString expected = QStringLiteral(
            "{\"schemaVersion\":1,\"startedAt\":\"2024-05-01T08:30:00.000Z\",\"endedAt\":\"2024-05-"
            "01T08:40:00.000Z\","
            "\"durationMs\":540000,\"status\":\"completed\",\"sourceLanguage\":\"en\","
            "\"targetLanguage\":\"zh-Hans\","
            "\"audioSource\":\"MICROPHONE\",\"groups\":["
            "{\"id\":\"tarvex-pair-v1:1714552201500:pair-v1:abc:1\",\"order\":0,"
            "\"source\":[{\"id\":\"tarvex-pair-v1:1714552201500:pair-v1:abc:1:source\",\"side\":"
            "\"source\",\"order\":0,"
            "\"text\":\"Hi "
            "\\\"all\\\"\",\"audioStartMs\":12000,\"audioEndMs\":13500,\"boundaryReason\":null}],"
            "\"translation\":[{\"id\":\"tarvex-pair-v1:1714552201500:pair-v1:abc:1:translation\","
            "\"side\":\"translation\","
            "\"order\":0,\"text\":\"大家好\",\"audioStartMs\":null,\"audioEndMs\":null,"
            "\"boundaryReason\":null}]},"
            "{\"id\":\"0E7A8B1C-2D3F-4A5B-8C6D-7E8F9A0B1C2D\",\"order\":1,"
            "\"source\":[{\"id\":\"p-2:source\",\"side\":\"source\",\"order\":0,\"text\":"
            "\"Second\",\"audioStartMs\":3000,"
            "\"audioEndMs\":null,\"boundaryReason\":\"punctuation\"}],"
            "\"translation\":[{\"id\":\"p-1:translation\",\"side\":\"translation\",\"order\":0,"
            "\"text\":\"第一\","
            "\"audioStartMs\":null,\"audioEndMs\":null,\"boundaryReason\":null}]},"
            "{\"id\":\"legacy\",\"order\":2,\"source\":[{\"id\":\"p-6:source\",\"side\":\"source\","
            "\"order\":0,"
            "\"text\":\"Tab\\there and \\u0001 / "
            "中文\",\"audioStartMs\":null,\"audioEndMs\":null,\"boundaryReason\":\"legacy\"}],"
            "\"translation\":[]}]}");
        QCOMPARE(content.canonicalJSON(), expected);

        // The coded form reads back to the same content.
        const QJsonObject json = content.toJson();
        QCOMPARE(CloudContent::fromJson(
                     JsonObjectReader(StrictJson::parseObject(StrictJson::write(json)))),
                 content);
    }

    // The prefix goes in front of the whole document, and the text replaces the inside of one JSON
    // string. The doubled backslashes leave the escape in the bytes, so it is the JSON reader that
    // decodes it.
    void refusesDocumentsThatWouldTravelDamaged_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");

        const QByteArray bom("\xef\xbb\xbf");
        QTest::newRow("plain") << QByteArray() << QByteArray("a\\u00e9b") << true;
        QTest::newRow("byte-order mark") << bom << QByteArray("ab") << false;
        // U+D800 is the first half of a surrogate pair. Followed by "b" instead of a second half
        // it stands for no character and has no valid UTF-8 form.
        QTest::newRow("lone surrogate") << QByteArray() << QByteArray("a\\ud800b") << false;
        // Once accepted: the lone surrogate became "?" in the canonical upload, and the stored
        // cloud state written from it no longer loaded.
        QTest::newRow("byte-order mark and lone surrogate")
            << bom << QByteArray("a\\ud800b") << false;
    }

    // Downloaded content is read by the strict reader; what it accepts must come back unchanged
    // through the canonical JSON that is uploaded.
    void refusesDocumentsThatWouldTravelDamaged()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        LessonRecord record = finishedRecord();
        record.segments = {segment(QStringLiteral("free"), 0, QStringLiteral("TEXT"))};
        // Starting from a frozen record gives a complete, valid document, so the bytes from the
        // row are what decides between acceptance and refusal.
        QByteArray document = StrictJson::write(CloudContent::freeze(record).toJson());
        // Without this check a change in how the text is written would turn the replacement below
        // into a no-op, and the rows would test an unaltered document.
        QVERIFY(document.contains("\"TEXT\""));
        document = prefix + document.replace("\"TEXT\"", '"' + text + '"');

        std::optional<CloudContent> content;
        try {
            content = CloudContent::fromJson(JsonObjectReader(StrictJson::parseObject(document)));
        } catch (const StrictJsonError &) {
            // Refused: `content` stays empty, which is what the row is about.
        }
        QCOMPARE(content.has_value(), accepted);
        // A refused document leaves nothing to compare, and dereferencing the empty optional below
        // would be undefined behaviour.
        if (!content)
            return;
        QCOMPARE(content->groups.first().source.first().text, QStringLiteral("a\u00e9b"));
        // The conversion to UTF-8 is where an unpaired surrogate would be replaced, so the second
        // read starts from the bytes rather than from the QString.
        const QByteArray upload = content->canonicalJSON().toUtf8();
        QCOMPARE(CloudContent::fromJson(JsonObjectReader(StrictJson::parseObject(upload))),
                 *content);
    }

    // Qt Test turns a string literal in a row into a QString, which suits the endedAt column. The
    // durations need an explicit qint64 because a value must have exactly the type of its column.
    void freezesEdgeValues_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<QString>("endedAt");
        QTest::addColumn<qint64>("durationMs");
        // The span limits the duration: 700 s is cut to the 600 s between start and end, giving
        // 600000.
        QTest::newRow("span shorter than the duration")
            << Change([](LessonRecord &r) { r.duration = 700; }) << "2024-05-01T08:40:00.000Z"
            << qint64(600000);
        // With no end set, freeze derives one as start plus duration. A duration of 0 makes the
        // end equal to the start.
        QTest::newRow("no end, duration 0") << Change([](LessonRecord &r) {
            r.endedAt.reset();
            r.duration = 0;
        }) << "2024-05-01T08:30:00.000Z" << qint64(0);
        // The longest duration that freezes: 86400 s is accepted here, while 86400.001 s is
        // refused in the next table. The derived end falls on the following day.
        QTest::newRow("exactly a day") << Change([](LessonRecord &r) {
            r.endedAt.reset();
            r.duration = 86400;
        }) << "2024-05-02T08:30:00.000Z"
                                       << qint64(86400000);
        // 62.5 ms exactly: halves round away from zero.
        QTest::newRow("interrupted, a sixteenth of a second") << Change([](LessonRecord &r) {
            // An interrupted lesson may be frozen just like a completed one. Its end is still set,
            // so it stays at 08:40 and is not derived from the short duration.
            r.status = LessonRecordStatus::interrupted;
            r.duration = 0.0625;
        }) << "2024-05-01T08:40:00.000Z" << qint64(63);
    }

    // Each row changes a fresh record, so rows cannot influence one another. QTEST compares a
    // value with the named column of the current row.
    void freezesEdgeValues()
    {
        QFETCH(Change, change);
        LessonRecord record = finishedRecord();
        change(record);
        const CloudContent content = CloudContent::freeze(record);
        QTEST(content.endedAt, "endedAt");
        QTEST(content.durationMs, "durationMs");
        QVERIFY(content.groups.isEmpty());
    }

    // Each row changes one thing in a record that would otherwise freeze, so a refusal can be
    // traced to that one change.
    void refusesRecordsThatCannotTravel_data()
    {
        QTest::addColumn<Change>("change");
        // Comparisons such as nan < 0 and nan > limit are both false, so a range check written
        // only that way would let the value through. Two rows below require its refusal.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("recording")
            << Change([](LessonRecord &r) { r.status = LessonRecordStatus::recording; });
        QTest::newRow("duration not a number")
            << Change([nan](LessonRecord &r) { r.duration = nan; });
        QTest::newRow("negative duration") << Change([](LessonRecord &r) { r.duration = -1; });
        // The end is still 600 s after the start here, yet the duration is not simply cut to that
        // span as 700 s is. The limit of a day therefore applies to the duration as given.
        QTest::newRow("longer than a day")
            << Change([](LessonRecord &r) { r.duration = 86400.001; });
        QTest::newRow("end before start")
            << Change([](LessonRecord &r) { r.endedAt = r.startedAt.addingSeconds(-1); });
        // Millennia beyond the start: outside what the format writes, refused without overflow.
        QTest::newRow("end in the far future")
            << Change([](LessonRecord &r) { r.endedAt = r.startedAt.addingSeconds(1e18); });
        QTest::newRow("start not a number")
            << Change([nan](LessonRecord &r) { r.startedAt = Date{nan}; });
        // The receipt time would be -1000 ms, and a pair key holds no negative number;
        // readsPairKeys refuses one on the way back too.
        QTest::newRow("pair received before 1970") << Change([](LessonRecord &r) {
            r.segments = {
                pairSegment(QStringLiteral("pair-v1:a:1"), 0, -1, QStringLiteral("x"), QString())};
        });
        // 8.7e12 s is 8.7e15 ms, above the 8.64e15 ms that readsPairKeys shows as the largest
        // readable value.
        QTest::newRow("pair received after the last date") << Change([](LessonRecord &r) {
            r.segments = {pairSegment(QStringLiteral("pair-v1:a:1"), 0, 8.7e12, QStringLiteral("x"),
                                      QString())};
        });
        // The key would have 127 characters: 15 for "tarvex-pair-v1:", 13 digits for
        // 1700000000000, a colon, and 98 for the caption id.
        QTest::newRow("pair key over 110 characters") << Change([](LessonRecord &r) {
            r.segments = {pairSegment(QStringLiteral("pair-v1:") + QString(90, u'a'), 0, 1.7e9,
                                      QStringLiteral("x"), QString())};
        });
        // The separator is the arrow with a space on both sides; the bare arrow does not divide
        // the text into two codes.
        QTest::newRow("arrow without spaces") << Change(
            [](LessonRecord &r) { r.cloudLanguageDescription = QStringLiteral("en→zh"); });
        // The leading part of a code must be lower case. Capitals after a hyphen are fine, as
        // "zh-CN" in takesCloudLabelsOverTheConfiguration shows.
        QTest::newRow("upper-case code") << Change(
            [](LessonRecord &r) { r.cloudLanguageDescription = QStringLiteral("EN → zh"); });
        QTest::newRow("three codes") << Change(
            [](LessonRecord &r) { r.cloudLanguageDescription = QStringLiteral("en → zh → fr"); });
        // Labels are matched with their case: MICROPHONE is accepted, this spelling is not.
        QTest::newRow("unknown audio source")
            << Change([](LessonRecord &r) { r.cloudAudioSource = QStringLiteral("microphone"); });
    }

    // QFAIL is reached when freeze returns normally. An exception of another type is not caught
    // here, so it fails the test as well.
    void refusesRecordsThatCannotTravel()
    {
        QFETCH(Change, change);
        LessonRecord record = finishedRecord();
        change(record);
        try {
            CloudContent::freeze(record);
            QFAIL("the record froze");
        } catch (const LessonRecordStoreError &error) {
            QCOMPARE(error, LessonRecordStoreError::invalidRecord);
        }
    }

    // The configuration supplies the labels until a record carries cloud labels, which then win.
    // That keeps values the configuration cannot express: SHARED_TAB survives although the input
    // is systemAudio.
    void takesCloudLabelsOverTheConfiguration()
    {
        LessonRecord record = finishedRecord();
        record.configuration.input = LessonInput::systemAudio;
        CloudContent content = CloudContent::freeze(record);
        QCOMPARE(content.audioSource, QStringLiteral("SYSTEM_AUDIO"));
        record.cloudLanguageDescription = QStringLiteral("zh-CN → en");
        record.cloudAudioSource = QStringLiteral("SHARED_TAB");
        content = CloudContent::freeze(record);
        QCOMPARE(content.sourceLanguage, QStringLiteral("zh-CN"));
        QCOMPARE(content.targetLanguage, QStringLiteral("en"));
        QCOMPARE(content.audioSource, QStringLiteral("SHARED_TAB"));
    }

    // Five captions give three groups: two fall back to legacy, two share a connection and one
    // forms a pair group of its own.
    void groupsCaptionsByTheirIdentifiers()
    {
        LessonRecord record = finishedRecord();
        const QString lower = QStringLiteral("0e7a8b1c-2d3f-4a5b-8c6d-7e8f9a0b1c2d");
        CaptionSegment noReceipt =
            pairSegment(QStringLiteral("pair-v1:x:1"), 0, 0, QStringLiteral("a"), QString());
        // Without a receipt time there is no number to put into a pair key, so this caption goes
        // to legacy despite its pair id and metadata.
        noReceipt.receivedAt.reset();
        // The path with "not-a-uuid" also ends up in legacy, because its connection part has to be
        // a UUID. The two paths with the lower-case UUID differ in source and translation, and
        // still share a group.
        record.segments = {
            noReceipt,
            paragraphSegment(QStringLiteral("soniox/l/g/not-a-uuid/source/b/1"), 1,
                             QStringLiteral("b"), {}, {}, {}),
            paragraphSegment(QStringLiteral("soniox/l/g/") + lower + QStringLiteral("/source/b/1"),
                             2, QStringLiteral("c"), {}, {}, {}),
            paragraphSegment(QStringLiteral("soniox/l/g/") + lower +
                                 QStringLiteral("/translation/b/1"),
                             3, {}, QStringLiteral("d"), {}, {}),
            pairSegment(QStringLiteral("pair-v1:"), 4, 1.7e9, QStringLiteral("e"), QString()),
        };
        const CloudContent content = CloudContent::freeze(record);
        QCOMPARE(content.groups.size(), 3);
        QCOMPARE(content.groups[0].id, QStringLiteral("legacy"));
        QCOMPARE(content.groups[0].source.size(), 2);
        // The id keeps the spelling found in the caption id; the canonical test keeps an
        // upper-case one in the same way.
        QCOMPARE(content.groups[1].id, lower);
        QCOMPARE(content.groups[1].source.first().id, QStringLiteral("p-2:source"));
        QCOMPARE(content.groups[1].translation.first().id, QStringLiteral("p-3:translation"));
        // The caption order of 3 survives in the paragraph id, while the paragraph order is 0
        // because this is the first translation of its group.
        QCOMPARE(content.groups[1].translation.first().order, 0);
        // A caption id of exactly "pair-v1:" gives a key that does not read back as a pair.
        QCOMPARE(content.groups[2].id, QStringLiteral("tarvex-pair-v1:1700000000000:pair-v1:"));
        QCOMPARE(content.groups[2].source.first().id, QStringLiteral("p-4:source"));
    }

    // The way back from groups to captions. A pair group becomes one caption with its paragraphs
    // joined, whereas the legacy group gives one caption per paragraph. Groups and paragraphs are
    // listed out of order here so that the sorting shows.
    void turnsContentBackIntoSegments()
    {
        CloudContent content;
        CloudGroup pairGroup;
        pairGroup.id = QStringLiteral("tarvex-pair-v1:1714552201500:pair-v1:abc:1");
        pairGroup.order = 1;
        // Order 1 is listed before order 0, so joining in list order would give " worldHello".
        // Nothing is inserted between the parts; the space belongs to the text of the second one.
        pairGroup.source = {CloudParagraph{QStringLiteral("s2"),
                                           QStringLiteral("source"),
                                           1,
                                           QStringLiteral(" world"),
                                           5000,
                                           6000,
                                           {}},
                            CloudParagraph{QStringLiteral("s1"),
                                           QStringLiteral("source"),
                                           0,
                                           QStringLiteral("Hello"),
                                           4000,
                                           4500,
                                           {}}};
        pairGroup.translation = {CloudParagraph{QStringLiteral("t"),
                                                QStringLiteral("translation"),
                                                0,
                                                QStringLiteral("你好"),
                                                {},
                                                {},
                                                {}}};
        CloudGroup older;
        older.id = QStringLiteral("legacy");
        older.order = 0;
        // Set before the source, yet the source caption comes first in the result.
        older.translation = {CloudParagraph{QStringLiteral("p-0:translation"),
                                            QStringLiteral("translation"),
                                            0,
                                            QStringLiteral("译"),
                                            {},
                                            {},
                                            {}}};
        older.source = {CloudParagraph{QStringLiteral("p-0:source"),
                                       QStringLiteral("source"),
                                       0,
                                       QStringLiteral("Src"),
                                       1500,
                                       {},
                                       QStringLiteral("legacy")}};
        // A pair group without paragraphs still yields one caption, because its key alone carries
        // the caption id and the receipt time.
        CloudGroup emptyPair;
        emptyPair.id = QStringLiteral("tarvex-pair-v1:0:pair-v1:z");
        emptyPair.order = 2;
        content.groups = {pairGroup, older, emptyPair};

        const QList<CaptionSegment> segments = content.segments();
        // Two captions from legacy and one from each pair group. They follow the group orders 0, 1
        // and 2, not the order of the list above.
        QCOMPARE(segments.size(), 4);
        // Outside a pair the caption id is made of group id, side and paragraph id, which keeps
        // the two sides of a group apart.
        QCOMPARE(segments[0].id, QStringLiteral("legacy:source:p-0:source"));
        QCOMPARE(segments[0].source, QStringLiteral("Src"));
        // Timestamps are in seconds and audio positions in milliseconds, so 1500 ms becomes 1.5.
        QCOMPARE(segments[0].timestamp, 1.5);
        QCOMPARE(segments[0].paragraph->sourceAudioStartMs, 1500.0);
        QCOMPARE(segments[0].paragraph->boundaryReason, QStringLiteral("legacy"));
        QVERIFY(!segments[0].translationConfirmed);
        QCOMPARE(segments[1].id, QStringLiteral("legacy:translation:p-0:translation"));
        QCOMPARE(segments[1].paragraph->side, CaptionEventSide::translation);
        QVERIFY(!segments[1].sourceConfirmed);

        const CaptionSegment &pair = segments[2];
        QCOMPARE(pair.id, QStringLiteral("pair-v1:abc:1"));
        // The position in the whole result, not the group order of 1: the two legacy captions come
        // before it.
        QCOMPARE(pair.order, 2);
        QCOMPARE(pair.source, QStringLiteral("Hello world"));
        QCOMPARE(pair.translation, QStringLiteral("你好"));
        QCOMPARE(pair.timestamp, 4.0);
        QCOMPARE(pair.receivedAt, Date::fromSecondsSince1970(1714552201.5));
        // The range runs from the start of the first paragraph to the end of the last, 4000 to
        // 6000, across the gap between 4500 and 5000.
        QCOMPARE(pair.pair->sourceAudioStartMs, 4000.0);
        QCOMPARE(pair.pair->sourceAudioEndMs, 6000.0);
        QVERIFY(pair.pair->closed);
        QCOMPARE(pair.sourceRevision, -1);

        // With no paragraph to take a start from, the timestamp falls back to 0 while the audio
        // start stays empty.
        QCOMPARE(segments[3].timestamp, 0.0);
        QVERIFY(!segments[3].sourceConfirmed);
        QCOMPARE(segments[3].pair->sourceAudioStartMs, std::nullopt);
        QVERIFY(segments[3].pair->closed);
    }

    // An empty id marks a key that must be refused; its seconds value is then ignored. The number
    // stands between the first two colons and the rest is the caption id, so "pair-v1:a:2" keeps
    // its own colons.
    void readsPairKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("seconds");
        QTest::newRow("plain") << "tarvex-pair-v1:1500:pair-v1:a:2"
                               << "pair-v1:a:2" << 1.5;
        QTest::newRow("signed") << "tarvex-pair-v1:+0:pair-v1:a"
                                << "pair-v1:a" << 0.0;
        // 8640000000000000 ms is the last value accepted, and the next row is one millisecond
        // more. Divided by 1000 it gives 8.64e12 s.
        QTest::newRow("largest") << "tarvex-pair-v1:8640000000000000:pair-v1:a"
                                 << "pair-v1:a" << 8.64e12;
        QTest::newRow("too large")
            << "tarvex-pair-v1:8640000000000001:pair-v1:a" << QString() << 0.0;
        QTest::newRow("negative") << "tarvex-pair-v1:-1:pair-v1:a" << QString() << 0.0;
        QTest::newRow("empty milliseconds") << "tarvex-pair-v1::pair-v1:a" << QString() << 0.0;
        QTest::newRow("no second colon") << "tarvex-pair-v1:1500" << QString() << 0.0;
        // freeze can write such a key, as groupsCaptionsByTheirIdentifiers shows, but it does not
        // read back as a pair.
        QTest::newRow("bare caption prefix") << "tarvex-pair-v1:1500:pair-v1:" << QString() << 0.0;
        QTest::newRow("other prefix") << "tarvex-pair-v2:1500:pair-v1:a" << QString() << 0.0;
    }

    void readsPairKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(double, seconds);
        const auto identity = CloudRecordCodec::pairIdentity(key);
        QCOMPARE(identity.has_value(), !id.isEmpty());
        if (identity) {
            QCOMPARE(identity->id, id);
            QCOMPARE(identity->receivedAt, Date::fromSecondsSince1970(seconds));
        }
    }

    // Codes are matched exactly, and what is not recognised falls back to English. That is why
    // "FR" gives English while "fr" gives French.
    void mapsLanguageCodes_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<LessonLanguage>("language");
        QTest::newRow("zh") << "zh" << LessonLanguage::simplifiedChinese;
        QTest::newRow("zh-Hans") << "zh-Hans" << LessonLanguage::simplifiedChinese;
        QTest::newRow("zh-CN") << "zh-CN" << LessonLanguage::simplifiedChinese;
        QTest::newRow("fr") << "fr" << LessonLanguage::french;
        QTest::newRow("ja") << "ja" << LessonLanguage::japanese;
        QTest::newRow("es") << "es" << LessonLanguage::spanish;
        QTest::newRow("en") << "en" << LessonLanguage::english;
        QTest::newRow("upper case") << "FR" << LessonLanguage::english;
        QTest::newRow("empty") << "" << LessonLanguage::english;
    }

    void mapsLanguageCodes()
    {
        QFETCH(QString, code);
        QTEST(CloudRecordCodec::language(code), "language");
    }

    // An optional member may be null or absent with the same result. A required one must be
    // present with the right JSON type.
    void readsParagraphsStrictly()
    {
        auto read = [](const char *json) {
            return CloudParagraph::fromJson(JsonObjectReader(StrictJson::parseObject(json)));
        };
        const CloudParagraph paragraph =
            read(R"({"id":"p","side":"source","order":0,"text":"t","audioStartMs":null})");
        QCOMPARE(paragraph.audioStartMs, std::nullopt);
        QCOMPARE(paragraph.boundaryReason, std::nullopt);
        QVERIFY_THROWS_EXCEPTION(StrictJsonError, read(R"({"id":"p","side":"source","order":0})"));
        // The order is a quoted "0", and the reader does not convert text to a number.
        QVERIFY_THROWS_EXCEPTION(StrictJsonError,
                                 read(R"({"id":"p","side":"source","order":"0","text":"t"})"));
        // The members given here have their proper JSON types; "groups" is the one left out, and
        // it is not taken as an empty list.
        QVERIFY_THROWS_EXCEPTION(
            StrictJsonError,
            CloudContent::fromJson(JsonObjectReader(StrictJson::parseObject(
                R"({"schemaVersion":1,"startedAt":"","endedAt":"","durationMs":0,"status":"",)"
                R"("sourceLanguage":"","targetLanguage":"","audioSource":""})"))));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(CloudContentTest)
#include "tst_cloud_content.moc"
