/*
 * Checks the JSON forms exchanged with the cloud record service and how a metadata entry becomes a
 * local LessonRecord. One valid metadata document is the base: helpers parse it, add a member or
 * take one away, and the tests embed it in pages, details and failures. Reading is strict about
 * required members and JSON types and reports a breach with StrictJsonError. Converting with
 * lesson() comes later and has its own rules: some unknown values get fallbacks, but a missing
 * identity or an unreadable start is refused with LessonRecordStoreError.
 */
#include "cloud/CloudContent.h"
#include "cloud/CloudRecordCapabilities.h"
#include "cloud/CloudRecordDetail.h"
#include "cloud/CloudRecordFailure.h"
#include "cloud/CloudRecordMetadata.h"
#include "cloud/CloudRecordPage.h"
#include "lesson/LessonRecord.h"
#include "lesson/LessonRecordStoreError.h"
#include "support/Iso8601.h"
#include "support/StrictJson.h"

#include <QTest>

using namespace tarvex;

namespace {

// The 61234 ms differ from the span between start and end, which is 3661234 ms, so a test can tell
// which of the two a duration came from. "extra" is a member the reader does not know; it must be
// ignored and not written back.
const QByteArray metadataJson =
    R"({"cloudId":"6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b","originRecordKey":"origin-1",)"
    R"("title":"Physics","startedAt":"2024-05-01T08:30:00.000Z","endedAt":"2024-05-01T09:31:01.234Z",)"
    R"("durationMs":61234,"status":"completed","sourceLanguage":"en","targetLanguage":"zh-Hans",)"
    R"("audioSource":"MICROPHONE","revision":3,"contentHash":"h","canonicalBytes":512,)"
    R"("updatedAt":"2024-05-01T10:00:00.000Z","extra":true})";

// Throws StrictJsonError when the text itself cannot be parsed, so a malformed literal shows up in
// the same way as a refused member.
JsonObjectReader reader(const QByteArray &json)
{
    return JsonObjectReader(StrictJson::parseObject(json));
}

// Parses anew on each call, so a test can alter its copy without affecting the others.
CloudRecordMetadata metadata()
{
    return CloudRecordMetadata::fromJson(reader(metadataJson));
}

// Cuts off the last byte and closes the object again after the new member. The input must
// therefore end in "}" with nothing after it and hold at least one member, or the comma would be
// misplaced. To replace a member, remove it first; otherwise the key appears twice.
QByteArray withMember(const QByteArray &json, const QByteArray &member)
{
    return json.left(json.size() - 1) + "," + member + "}";
}

// Removing a key that does not exist changes nothing, so a misspelt name leaves a valid document
// and the refusal expected by the caller does not happen.
QByteArray without(const QByteArray &json, const QByteArray &key)
{
    QJsonObject object = StrictJson::parseObject(json);
    object.remove(QString::fromUtf8(key));
    return StrictJson::write(object);
}

} // namespace

class CloudRecordFormatsTest : public QObject
{
    Q_OBJECT

private slots:
    // Optional members that are absent are left out when writing instead of being written as null.
    void readsAndWritesMetadata()
    {
        const CloudRecordMetadata read = metadata();
        QCOMPARE(read.cloudId, QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b"));
        QCOMPARE(read.durationMs, 61234);
        QCOMPARE(read.courseId, std::nullopt);
        QCOMPARE(read.deletedAt, std::nullopt);
        const QJsonObject written = read.toJson();
        QVERIFY(!written.contains(QStringLiteral("courseId")));
        QVERIFY(!written.contains(QStringLiteral("deletedAt")));
        QVERIFY(!written.contains(QStringLiteral("extra")));
        // The 15 members of the sample less "extra"; a course or deletion date would add to the
        // count.
        QCOMPARE(written.size(), 14);
        QCOMPARE(CloudRecordMetadata::fromJson(JsonObjectReader(written)), read);

        // An explicit null for deletedAt reads the same as its absence, while the course makes the
        // two values unequal.
        const CloudRecordMetadata assigned = CloudRecordMetadata::fromJson(
            reader(withMember(metadataJson, R"("courseId":"c1","deletedAt":null)")));
        QCOMPARE(assigned.courseId, QStringLiteral("c1"));
        QCOMPARE(assigned.deletedAt, std::nullopt);
        QVERIFY(assigned != read);
    }

    // Rows that change a value drop the old member first, so the new one is the only one with that
    // name.
    void refusesMalformedMetadata_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no revision") << without(metadataJson, "revision");
        QTest::newRow("no updatedAt") << without(metadataJson, "updatedAt");
        QTest::newRow("duration as text")
            << withMember(without(metadataJson, "durationMs"), R"("durationMs":"61234")");
        QTest::newRow("fractional revision")
            << withMember(without(metadataJson, "revision"), R"("revision":3.5)");
        // An optional member may be missing or null, but when it has a value the type must be
        // right.
        QTest::newRow("course as number") << withMember(metadataJson, R"("courseId":7)");
    }

    void refusesMalformedMetadata()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(StrictJsonError, CloudRecordMetadata::fromJson(reader(json)));
    }

    // Walks the larger documents from the outside in, showing that a fault in a nested object
    // refuses the document around it.
    void readsPagesDetailsAndCapabilities()
    {
        const QByteArray records = "[" + metadataJson + "]";
        const CloudRecordPage last = CloudRecordPage::fromJson(
            reader(R"({"records":)" + records + R"(,"nextCursor":null,"syncCursor":"s9"})"));
        QCOMPARE(last.records.size(), 1);
        QCOMPARE(last.nextCursor, std::nullopt);
        QCOMPARE(last.syncCursor, QStringLiteral("s9"));
        // A missing nextCursor means the same as null, that no further page follows. syncCursor
        // must be present, though it may be empty.
        QCOMPARE(CloudRecordPage::fromJson(reader(R"({"records":[],"syncCursor":""})")).nextCursor,
                 std::nullopt);
        const CloudRecordPage more = CloudRecordPage::fromJson(
            reader(R"({"records":[],"nextCursor":"n","syncCursor":"s"})"));
        QCOMPARE(more.nextCursor, QStringLiteral("n"));
        QCOMPARE(CloudRecordPage::fromJson(JsonObjectReader(more.toJson())), more);
        QVERIFY_THROWS_EXCEPTION(StrictJsonError,
                                 CloudRecordPage::fromJson(reader(R"({"records":[]})")));
        // One bad record refuses the whole page; it is not skipped, so a caller does not receive a
        // shortened list unawares.
        QVERIFY_THROWS_EXCEPTION(
            StrictJsonError,
            CloudRecordPage::fromJson(reader(R"({"records":[{"title":"x"}],"syncCursor":"s"})")));

        // "a" and "b" are not dates, yet this content is read: the reader checks the JSON type of
        // these members, not their format.
        const QByteArray content =
            R"({"schemaVersion":1,"startedAt":"a","endedAt":"b","durationMs":0,"status":"completed",)"
            R"("sourceLanguage":"en","targetLanguage":"zh","audioSource":"MICROPHONE","groups":[]})";
        const CloudRecordDetail detail = CloudRecordDetail::fromJson(
            reader(R"({"record":)" + metadataJson + R"(,"content":)" + content + "}"));
        QCOMPARE(detail.record, metadata());
        QCOMPARE(detail.content.targetLanguage, QStringLiteral("zh"));
        // A detail needs both parts; metadata without content is refused.
        QVERIFY_THROWS_EXCEPTION(StrictJsonError, CloudRecordDetail::fromJson(reader(
                                                      R"({"record":)" + metadataJson + "}")));

        // The numbers run from 1 to 10 without repeating, so a value read from the wrong member
        // shows: taking maxPageSize from pageSize would give 5, not 6.
        const CloudRecordCapabilities capabilities = CloudRecordCapabilities::fromJson(reader(
            R"({"enabled":true,"limits":{"snapshotBytes":1,"storageBytes":2,"activeRecords":3,"metadataRecords":4,)"
            R"("pageSize":5,"maxPageSize":6},"usedBytes":7,"remainingBytes":8,"activeCount":9,"metadataCount":10})"));
        QVERIFY(capabilities.enabled);
        QCOMPARE(capabilities.limits.maxPageSize, 6);
        QCOMPARE(capabilities.metadataCount, 10);
        QCOMPARE(CloudRecordCapabilities::fromJson(JsonObjectReader(capabilities.toJson())),
                 capabilities);
        QVERIFY_THROWS_EXCEPTION(
            StrictJsonError,
            CloudRecordCapabilities::fromJson(reader(
                R"({"enabled":1,"limits":{},"usedBytes":0,"remainingBytes":0,"activeCount":0,"metadataCount":0})")));
    }

    // The current record is optional, and both null and absence leave it empty. A failure needs
    // its code in any case.
    void readsFailures()
    {
        const CloudRecordFailure plain =
            CloudRecordFailure::fromJson(reader(R"({"code":"RECORD_DELETED"})"));
        QCOMPARE(plain.code(), QStringLiteral("RECORD_DELETED"));
        QVERIFY(!plain.current());
        QVERIFY(!CloudRecordFailure::fromJson(reader(R"({"code":"X","current":null})")).current());
        const CloudRecordFailure conflict = CloudRecordFailure::fromJson(
            reader(R"({"code":"REVISION_CONFLICT","current":)" + metadataJson + "}"));
        QCOMPARE(conflict.current(), metadata());
        // A current record that is present but incomplete refuses the whole failure. Dropping it
        // quietly would make a conflict look like one that came without a record.
        QVERIFY_THROWS_EXCEPTION(StrictJsonError, CloudRecordFailure::fromJson(reader(
                                                      R"({"code":"REVISION_CONFLICT","current":)" +
                                                      without(metadataJson, "revision") + "}")));
        QVERIFY_THROWS_EXCEPTION(StrictJsonError,
                                 CloudRecordFailure::fromJson(reader(R"({"current":null})")));
    }

    // Several codes share a message, hence the named strings. A code that is not recognised gets
    // the "unavailable" text, and the lower-case row shows that codes are matched with their case.
    void namesAMessageForEveryCode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        const QString full = QStringLiteral("云端容量已满，本机文字仍然保留。");
        const QString snapshot =
            QStringLiteral("云端已有不同的快照，请保留本机记录或作为新记录上传。");
        const QString signIn = QStringLiteral("请登录已验证账户后使用云端记录。");
        const QString unavailable = QStringLiteral("暂时无法连接云端，已保存的本机文字仍可阅读。");
        QTest::newRow("STORAGE_FULL") << "STORAGE_FULL" << full;
        QTest::newRow("RECORD_LIMIT") << "RECORD_LIMIT" << full;
        QTest::newRow("METADATA_LIMIT") << "METADATA_LIMIT" << full;
        QTest::newRow("SNAPSHOT_TOO_LARGE")
            << "SNAPSHOT_TOO_LARGE"
            << QStringLiteral("这份记录超过云端单份大小限制，本机文字仍然保留。");
        QTest::newRow("REVISION_CONFLICT")
            << "REVISION_CONFLICT" << QStringLiteral("另一台设备修改了名称，请选择要保留的名称。");
        QTest::newRow("RECORD_DELETED")
            << "RECORD_DELETED" << QStringLiteral("这份云端记录已删除，本机副本仍可阅读。");
        QTest::newRow("ORIGIN_CONFLICT") << "ORIGIN_CONFLICT" << snapshot;
        QTest::newRow("OPERATION_CONFLICT") << "OPERATION_CONFLICT" << snapshot;
        QTest::newRow("AUTH_REQUIRED") << "AUTH_REQUIRED" << signIn;
        QTest::newRow("EMAIL_NOT_VERIFIED") << "EMAIL_NOT_VERIFIED" << signIn;
        QTest::newRow("COURSE_INVALID")
            << "COURSE_INVALID" << QStringLiteral("原课程已失效，请重新选择课程或未分类。");
        QTest::newRow("RATE_LIMITED")
            << "RATE_LIMITED" << QStringLiteral("操作过于频繁，请稍后重试。");
        QTest::newRow("lower case") << "rate_limited" << unavailable;
        QTest::newRow("empty") << "" << unavailable;
        QTest::newRow("RECORDS_UNAVAILABLE") << "RECORDS_UNAVAILABLE" << unavailable;
    }

    void namesAMessageForEveryCode()
    {
        QFETCH(QString, code);
        QTEST(CloudRecordFailure(code).message(), "message");
    }

    // The arguments of lesson() are the owner, the content and a local id. Without a local id the
    // record takes the cloud id as its own, and without content it has no segments.
    void mapsMetadataToALessonRecord()
    {
        const LessonRecord record =
            metadata().lesson(QStringLiteral("u1"), std::nullopt, std::nullopt);
        QCOMPARE(record.id,
                 QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")));
        QCOMPARE(record.title, QStringLiteral("Physics"));
        QCOMPARE(record.startedAt,
                 *Iso8601::parseWithFractionalSeconds(u"2024-05-01T08:30:00.000Z"));
        QCOMPARE(record.endedAt, Iso8601::parseWithFractionalSeconds(u"2024-05-01T09:31:01.234Z"));
        // Taken from durationMs, 61234 / 1000, and not from the span between start and end, which
        // would be 3661.234 s.
        QCOMPARE(record.duration, 61.234);
        QCOMPARE(record.status, LessonRecordStatus::completed);
        QCOMPARE(record.configuration.input, LessonInput::microphone);
        QCOMPARE(record.configuration.microphone, MicrophoneSelection::systemDefault());
        QCOMPARE(record.configuration.sourceLanguage, LessonLanguage::english);
        QCOMPARE(record.configuration.targetLanguage, LessonLanguage::simplifiedChinese);
        // The codes are joined in the form that CloudContent::freeze splits again, so the original
        // labels can be uploaded unchanged.
        QCOMPARE(record.cloudLanguageDescription, QStringLiteral("en → zh-Hans"));
        QCOMPARE(record.cloudAudioSource, QStringLiteral("MICROPHONE"));
        QCOMPARE(record.ownerUserID, QStringLiteral("u1"));
        QVERIFY(record.segments.isEmpty());
        QCOMPARE(record.courseNameSnapshot, std::nullopt);
    }

    // Gives lesson() values that the local enums do not know. It picks the nearest local value
    // and, where there is a field for it, keeps the original text beside it.
    void mapsCloudValuesWithFallbacks()
    {
        CloudRecordMetadata cloud = metadata();
        cloud.audioSource = QStringLiteral("SHARED_TAB");
        cloud.status = QStringLiteral("archived");
        // Has no fractional seconds, so it does not parse and the end is left empty. The same form
        // in startedAt is refused instead, as the next test shows.
        cloud.endedAt = QStringLiteral("2024-05-01T09:31:01Z");
        cloud.durationMs = 0;
        cloud.courseId = QStringLiteral("c1");
        cloud.sourceLanguage = QStringLiteral("xx");
        CloudContent content;
        CloudGroup group;
        group.id = QStringLiteral("legacy");
        group.source = {CloudParagraph{
            QStringLiteral("p"), QStringLiteral("source"), 0, QStringLiteral("Hi"), {}, {}, {}}};
        content.groups = {group};
        const LessonRecord record = cloud.lesson(std::nullopt, content, std::nullopt);
        // A shared tab has no local input of its own, so it counts as system audio with a
        // description that tells it apart. SYSTEM_AUDIO below maps to the same input and needs no
        // description.
        QCOMPARE(record.configuration.input, LessonInput::systemAudio);
        QCOMPARE(record.configuration.microphone, std::nullopt);
        QCOMPARE(record.configuration.legacyInputDescription, QStringLiteral("网页共享音频"));
        QCOMPARE(record.configuration.sourceLanguage, LessonLanguage::english);
        // "archived" is not a local status and becomes interrupted, not completed.
        QCOMPARE(record.status, LessonRecordStatus::interrupted);
        QCOMPARE(record.endedAt, std::nullopt);
        QCOMPARE(record.duration, 0.0);
        // The course goes to the record itself, while the configuration keeps none.
        QCOMPARE(record.courseId, QStringLiteral("c1"));
        QCOMPARE(record.configuration.courseId, std::nullopt);
        QCOMPARE(record.segments.size(), 1);
        // The unknown code survives here even though the configured source language fell back to
        // English.
        QCOMPARE(record.cloudLanguageDescription, QStringLiteral("xx → zh-Hans"));

        cloud.audioSource = QStringLiteral("SYSTEM_AUDIO");
        const LessonRecord system = cloud.lesson(std::nullopt, std::nullopt, std::nullopt);
        QCOMPARE(system.configuration.input, LessonInput::systemAudio);
        QCOMPARE(system.configuration.legacyInputDescription, std::nullopt);
    }

    void refusesCloudRecordsWithoutIdentityOrStart()
    {
        // True only when lesson() throws invalidRecord. A normal return gives false, and an
        // exception of another type passes through and fails the test.
        auto invalid = [](const CloudRecordMetadata &cloud, std::optional<QUuid> localID) {
            try {
                cloud.lesson(std::nullopt, std::nullopt, localID);
            } catch (const LessonRecordStoreError &error) {
                return error == LessonRecordStoreError::invalidRecord;
            }
            return false;
        };
        CloudRecordMetadata cloud = metadata();
        // Not a UUID, so it cannot serve as the record id. The same metadata is accepted below
        // once a local id is supplied.
        cloud.cloudId = QStringLiteral("record-17");
        QVERIFY(invalid(cloud, std::nullopt));
        const QUuid local = QUuid::createUuid();
        QCOMPARE(cloud.lesson(std::nullopt, std::nullopt, local).id, local);
        // Starts again from valid metadata, so the start time is the sole reason for the next
        // refusal.
        cloud = metadata();
        cloud.startedAt = QStringLiteral("2024-05-01T08:30:00Z");
        QVERIFY(invalid(cloud, std::nullopt));
        // Upper-case hex digits parse to the same UUID, and a single fractional digit is enough
        // for the start time.
        cloud.cloudId = QStringLiteral("6F1C2A3B-4D5E-4F60-8A7B-9C0D1E2F3A4B");
        cloud.startedAt = QStringLiteral("2024-05-01T08:30:00.5Z");
        QCOMPARE(cloud.lesson(std::nullopt, std::nullopt, std::nullopt).id,
                 QUuid::fromString(QStringLiteral("6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b")));
    }
};

QTEST_GUILESS_MAIN(CloudRecordFormatsTest)
#include "tst_cloud_record_formats.moc"
