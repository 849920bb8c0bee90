/*
 * Checks how lesson and caption values turn into stored rows and back, mostly by building a stored
 * value, reading it with value() and comparing the result. The helpers in the anonymous namespace
 * supply a usable starting value, so a test changes just the columns it is about. Text columns are
 * read leniently: an unknown word or unreadable JSON gives a fallback value, not an error. The
 * caption tests then cover what is dropped on storing, how later timing metadata merges into a
 * stored caption, and the order in which captions come back.
 */
#include "RecordTestSupport.h"

#include "records/InputRecordMetadata.h"
#include "records/StoredCaption.h"
#include "records/StoredCaptionMetadata.h"
#include "records/StoredLessonRecord.h"

#include <QTest>

using namespace tarvex;

namespace {

// Starts from the lessonRecord() fixture and overwrites the two columns that describe the audio
// input. Leaving out `microphone` stands for a row without metadata, which is a case of its own in
// the reading tests.
StoredLessonRecord row(const QString &input = QStringLiteral("microphone"),
                       std::optional<QString> microphone = std::nullopt)
{
    StoredLessonRecord row(lessonRecord());
    row.input = input;
    row.microphone = std::move(microphone);
    return row;
}

// The id doubles as the caption's text, so an id is enough to tell the captions of a test apart.
StoredCaption caption(qint64 order, const QString &id)
{
    return StoredCaption(confirmedSegment(id, order, id));
}

// Start and end are separate optionals because a pair may know one before the other, as pair(120,
// std::nullopt, false) does.
CaptionPairMetadata pair(std::optional<double> start, std::optional<double> end, bool closed)
{
    CaptionPairMetadata pair;
    pair.sourceAudioStartMs = start;
    pair.sourceAudioEndMs = end;
    pair.closed = closed;
    return pair;
}

} // namespace

class StoredRecordMappingTest : public QObject
{
    Q_OBJECT

private slots:
    void unknownStoredTextsFallBack_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<LessonRecordStatus>("expected");
        QTest::newRow("recording") << "recording" << LessonRecordStatus::recording;
        QTest::newRow("completed") << "completed" << LessonRecordStatus::completed;
        QTest::newRow("interrupted") << "interrupted" << LessonRecordStatus::interrupted;
        // Matching is case-sensitive: "Completed" is not "completed" and lands on the same
        // fallback as an empty text.
        QTest::newRow("other case") << "Completed" << LessonRecordStatus::interrupted;
        QTest::newRow("empty") << "" << LessonRecordStatus::interrupted;
    }

    void unknownStoredTextsFallBack()
    {
        QFETCH(QString, status);
        StoredLessonRecord stored = row();
        stored.status = status;
        stored.sourceLanguage = QStringLiteral("klingon");
        // Were this matched as a language, the target would read as English. The expected
        // simplified Chinese shows that the text counts as unknown, and that the target has a
        // different fallback from the source.
        stored.targetLanguage = QStringLiteral("English");
        const LessonRecord record = stored.value();
        QTEST(record.status, "expected");
        QCOMPARE(record.configuration.sourceLanguage, LessonLanguage::english);
        QCOMPARE(record.configuration.targetLanguage, LessonLanguage::simplifiedChinese);
    }

    void readsTheInputColumns_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<std::optional<QString>>("microphone");
        QTest::addColumn<std::optional<MicrophoneSelection>>("selection");
        QTest::addColumn<std::optional<AudioInputDevice>>("snapshot");
        QTest::addColumn<std::optional<QString>>("legacy");
        using Text = std::optional<QString>;
        using Selection = std::optional<MicrophoneSelection>;
        using Device = std::optional<AudioInputDevice>;
        // Typed as the optional because a QTest row must stream exactly the type its column was
        // declared with; a bare MicrophoneSelection would not fit the "selection" column.
        const Selection systemDefault = MicrophoneSelection::systemDefault();

        // Without metadata the legacy description is not left empty: system audio gets a fixed
        // title.
        QTest::newRow("system audio without metadata")
            << "systemAudio" << Text() << Selection() << Device()
            << Text(QStringLiteral("系统声音（模拟）"));
        // The selection in the JSON is passed over, as a system audio lesson has no microphone,
        // while legacyTitle still comes through as the description.
        QTest::newRow("system audio with metadata")
            << "systemAudio" << Text(R"({"selection":{"systemDefault":{}},"legacyTitle":"Old"})")
            << Selection() << Device() << Text(QStringLiteral("Old"));
        // The column may hold a bare word instead of JSON. The word yields no device, so the
        // selection is the system default and the word shows only in the description.
        QTest::newRow("built-in microphone word")
            << "microphone" << Text(QStringLiteral("builtIn")) << systemDefault << Device()
            << Text(QStringLiteral("MacBook 麦克风（模拟）"));
        QTest::newRow("external microphone word")
            << "microphone" << Text(QStringLiteral("external")) << systemDefault << Device()
            << Text(QStringLiteral("外接麦克风（模拟）"));
        // Text that is neither a known word nor valid JSON still gives a usable configuration: the
        // system default, with no description.
        QTest::newRow("any other text") << "microphone" << Text(QStringLiteral("{broken"))
                                        << systemDefault << Device() << Text();
        // The selection carries just the uid. The name comes from the separate "device" object,
        // which becomes the snapshot, so both objects have to be read to fill the two columns.
        QTest::newRow("chosen device")
            << "microphone"
            << Text(
                   R"({"selection":{"device":{"uid":"usb-1"}},"device":{"uid":"usb-1","name":"Desk mic"}})")
            << Selection(MicrophoneSelection::device(QStringLiteral("usb-1")))
            << Device(AudioInputDevice{QStringLiteral("usb-1"), QStringLiteral("Desk mic")})
            << Text();
        QTest::newRow("unknown input reads as microphone")
            << "headset" << Text() << systemDefault << Device() << Text();
    }

    void readsTheInputColumns()
    {
        QFETCH(QString, input);
        QFETCH(std::optional<QString>, microphone);
        const LessonConfiguration configuration = row(input, microphone).value().configuration;
        // Derived from the input text instead of a column of its own, so "headset" is expected to
        // read as the microphone like any text other than "systemAudio".
        QCOMPARE(configuration.input, input == QLatin1String("systemAudio")
                                          ? LessonInput::systemAudio
                                          : LessonInput::microphone);
        QTEST(configuration.microphone, "selection");
        QTEST(configuration.microphoneSnapshot, "snapshot");
        QTEST(configuration.legacyInputDescription, "legacy");
        QVERIFY(configuration.saveText);
        QCOMPARE(configuration.courseId, std::nullopt);
    }

    void storesTheRecordsOwnFieldsOnly()
    {
        LessonRecord record = lessonRecord(QStringLiteral("Lesson"), QStringLiteral("u1"));
        record.configuration.input = LessonInput::systemAudio;
        record.configuration.microphone.reset();
        // The configuration and the record get different course ids so that the test can tell
        // which one is stored: "record-course" comes back as the record's id.
        record.configuration.courseId = QStringLiteral("config-course");
        record.courseId = QStringLiteral("record-course");
        record.courseNameSnapshot = QStringLiteral("Physics");
        record.cloudAudioSource = QStringLiteral("SHARED_TAB");
        record.segments = {confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("Text"))};
        const StoredLessonRecord stored(record);
        QCOMPARE(stored.input, QStringLiteral("systemAudio"));
        // The microphone was reset above, yet the stored column decodes to the system default.
        // Reading the row gives no microphone again, since its input is system audio.
        QCOMPARE(InputRecordMetadata::decode(stored.microphone).selection,
                 MicrophoneSelection::systemDefault());
        QCOMPARE(stored.courseId, record.courseId);
        // The record has one segment, but converting it leaves the row's captions empty. Code that
        // needs them in the row has to fill `captions` separately.
        QVERIFY(stored.captions.isEmpty());

        const LessonRecord back = stored.value();
        QCOMPARE(back.configuration.microphone, std::nullopt);
        QCOMPARE(back.courseId, QStringLiteral("record-course"));
        QCOMPARE(back.courseNameSnapshot, QStringLiteral("Physics"));
        // Set to "SHARED_TAB" before storing, so an empty value here shows that the field does not
        // travel through the row.
        QCOMPARE(back.cloudAudioSource, std::nullopt);
        QCOMPARE(back.cloudLanguageDescription, std::nullopt);
        QCOMPARE(back.ownerUserID, QStringLiteral("u1"));
    }

    void keepsOnlyConfirmedText()
    {
        CaptionSegment segment =
            confirmedSegment(QStringLiteral("a"), 4, QStringLiteral("Hello"), {}, 2);
        // The translation gets a text and a revision but is not marked as confirmed here. Storing
        // drops both: the text becomes empty and the revision -1 instead of 3.
        segment.translation = QStringLiteral("你");
        segment.translationRevision = 3;
        segment.sourceConfirmed = false;
        segment.sourceConfirmedPrefix.reset();
        const StoredCaption stored(segment);
        QCOMPARE(stored.translation, QString());
        QCOMPARE(stored.translationRevision, -1);
        QCOMPARE(stored.paragraphJSON, std::nullopt);

        const CaptionSegment back = stored.value();
        // The segment went in with sourceConfirmed false and comes back true, so this flag cannot
        // carry a provisional state through storage.
        QVERIFY(back.sourceConfirmed);
        QCOMPARE(back.sourceConfirmedPrefix, std::nullopt);
        QCOMPARE(back.translationConfirmedPrefix, std::nullopt);
        QCOMPARE(back.paragraph, std::nullopt);
        QCOMPARE(back.pair, std::nullopt);
        QCOMPARE(back.receivedAt, std::nullopt);
        QCOMPARE(back.order, 4);
        QCOMPARE(back.sourceRevision, 2);
    }

    void readsEveryFormOfTheMetadataColumn()
    {
        // The paragraph's fields sit at the top level of this object, not under a key of their
        // own. Decoding still finds the paragraph and reports no pair.
        const StoredCaptionMetadata bare = StoredCaptionMetadata::decode(QStringLiteral(
            R"({"side":"translation","confirmedRanges":[],"boundaryReason":"punctuation"})"));
        QVERIFY(bare.paragraph);
        QCOMPARE(bare.paragraph->side, CaptionEventSide::translation);
        QCOMPARE(bare.paragraph->boundaryReason, QStringLiteral("punctuation"));
        QCOMPARE(bare.pair, std::nullopt);

        QCOMPARE(StoredCaptionMetadata::decode(QStringLiteral("{\"pair\":")),
                 StoredCaptionMetadata());
        // This is valid JSON with a wrong type inside: "closed" holds a text where a boolean
        // belongs, and the whole result is then empty, just as for the truncated text above.
        QCOMPARE(StoredCaptionMetadata::decode(QStringLiteral(R"({"pair":{"closed":"yes"}})")),
                 StoredCaptionMetadata());
        QCOMPARE(StoredCaptionMetadata::decode(std::nullopt), StoredCaptionMetadata());

        CaptionSegment segment = confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("x"));
        segment.pair = pair(120, std::nullopt, false);
        segment.receivedAt = Date{1234.5};
        const std::optional<QString> text = StoredCaptionMetadata::encode(segment);
        QVERIFY(text);
        const StoredCaptionMetadata back = StoredCaptionMetadata::decode(text);
        QCOMPARE(back.pair, segment.pair);
        QCOMPARE(back.receivedAt, segment.receivedAt);
        // Looks at the raw text because a round trip alone would still pass if encoding and
        // decoding both changed the key or the unit.
        QVERIFY(text->contains(QStringLiteral("\"receivedAt\":1234.5")));

        // JSON has no infinity, so this pair cannot be written. The encoding is given up as a
        // whole, although receivedAt still holds the finite 1234.5.
        segment.pair = pair(std::numeric_limits<double>::infinity(), std::nullopt, false);
        QCOMPARE(StoredCaptionMetadata::encode(segment), std::nullopt);
    }

    void mergesTimingMetadata()
    {
        CaptionSegment segment = confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("x"));
        segment.pair = pair(120, std::nullopt, false);
        segment.receivedAt = Date{100};
        CaptionParagraphMetadata paragraph;
        paragraph.side = CaptionEventSide::source;
        paragraph.boundaryReason = QStringLiteral("speech-pause");
        segment.paragraph = paragraph;
        StoredCaption stored(segment);

        // Captures `stored` by reference, so the merges below build on one another and their order
        // matters.
        auto merged = [&stored](std::optional<CaptionPairMetadata> newPair) {
            CaptionSegment again = confirmedSegment(QStringLiteral("a"), 0, QStringLiteral("x"));
            again.pair = newPair;
            again.receivedAt = Date{200};
            stored.updateMetadata(again);
            return stored.value();
        };
        // A known start stays, so 120 is kept against the new 90. The end was still unknown, so
        // 400 fills it.
        CaptionSegment result = merged(pair(90, 400, false));
        QCOMPARE(result.pair, pair(120, 400, false));
        // Missing times do not erase known ones: 120 and 400 remain while the pair becomes closed.
        result = merged(pair(std::nullopt, std::nullopt, true));
        QCOMPARE(result.pair, pair(120, 400, true));
        result = merged(std::nullopt);
        QCOMPARE(result.pair, pair(120, 400, true));
        // The first arrival time wins, although each merge offered 200. The paragraph survives
        // too, though merged() sets none on its segment.
        QCOMPARE(result.receivedAt, Date{100});
        QCOMPARE(result.paragraph, paragraph);
    }

    void sortsCaptionsByOrderStably()
    {
        StoredLessonRecord stored = row();
        // The orders come in as 3, 1, 2, 2. The two captions of order 2 must keep their listed
        // sequence, b1 before b2, which a sort that is not stable would not guarantee.
        stored.captions = {caption(3, QStringLiteral("c")), caption(1, QStringLiteral("a")),
                           caption(2, QStringLiteral("b1")), caption(2, QStringLiteral("b2"))};
        QStringList ids;
        for (const CaptionSegment &segment : stored.value().segments)
            ids.append(segment.id);
        QCOMPARE(ids, (QStringList{"a", "b1", "b2", "c"}));
    }
};

QTEST_GUILESS_MAIN(StoredRecordMappingTest)
#include "tst_stored_record_mapping.moc"
