/*
 * Tests how ClassroomState reads a classroom snapshot from JSON and which snapshots it refuses.
 * The rows start from one valid snapshot, fullSnapshot(), and describe their case as a short list
 * of patches to it, so a row shows just what it changes. validation_data() pairs each list with
 * the expected verdict, and validation() applies the patches, writes the result out as JSON bytes
 * and runs decode and then validate on them. Changing a value in fullSnapshot() can therefore
 * change what many rows test, above all its times and its true isOwner.
 */
#include "JsonPatch.h"

#include "classroom/ClassroomFailure.h"
#include "classroom/ClassroomState.h"
#include "support/StrictJson.h"

#include <QJsonDocument>
#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// A snapshot that uses every member: a desktop-owned classroom, an occupancy whose release leaves
// 100 s beyond its hour, and a wait.
QJsonObject fullSnapshot()
{
    return QJsonDocument::fromJson(R"({
        "classroom": {
            "id": "room_1", "sourceLanguage": "en", "targetLanguage": "zh",
            "audioSource": "MICROPHONE", "status": "ACTIVE", "clientIntent": "NONE",
            "createdAt": "2024-05-01T07:00:00Z", "startedAt": "2024-05-01T07:01:00.5Z",
            "providerAudioMs": "1200", "billableMs": "1000",
            "owner": {"kind": "MAC", "deviceSessionId": "ds-1", "deviceId": "dev-1"},
            "isOwner": true
        },
        "occupancy": {
            "id": "conn-1", "classroomId": "room_1", "state": "ACTIVE",
            "occupiesAccount": true, "connectBy": "2024-05-01T08:00:00Z",
            "safeReleaseAt": "2024-05-01T09:01:40Z", "maxDurationMs": "3600000"
        },
        "wait": {
            "reason": "ISSUANCE_UNRESOLVED", "serverTime": "2024-05-01T08:00:00.000Z",
            "retryAfterSeconds": 30
        },
        "serverTime": "2024-05-01T08:00:00Z"
    })")
        .object();
}

// Dots in the path lead into nested objects, as in "classroom.owner.deviceId". A null value keeps
// the member in the JSON as null, which is a different case from drop().
JsonPatch set(const char *path, QJsonValue value)
{
    return {QString::fromLatin1(path), value};
}

// A patch with a path and no value removes the member, so the key is missing from the JSON.
JsonPatch drop(const char *path)
{
    return {QString::fromLatin1(path)};
}

// A release time with the connect-by time that keeps the margin at 100 s.
JsonPatches release(const char *connectBy, const char *safeReleaseAt)
{
    return {set("occupancy.connectBy", QString::fromLatin1(connectBy)),
            set("occupancy.safeReleaseAt", QString::fromLatin1(safeReleaseAt))};
}

// Joins a shared list such as web or noWindow with a row's own patches, since C++ does not accept
// a braced list as an operand of +. The shared patches come first: web replaces the whole owner,
// and a later patch then edits inside the new one.
JsonPatches plus(JsonPatches patches, const JsonPatches &more)
{
    return patches + more;
}

} // namespace

class ClassroomStateTest : public QObject
{
    Q_OBJECT
private slots:
    void decodesEveryMember();
    void validation_data();
    void validation();
};

void ClassroomStateTest::decodesEveryMember()
{
    // The unknown top-level member "extra" is there to show that decode ignores members it does
    // not know.
    const ClassroomState state =
        ClassroomState::decode(StrictJson::write(patched(fullSnapshot(), {set("extra", 1)})));
    state.validate();
    // Checked before the members below are read through ->, because a failed QVERIFY returns from
    // the test and so keeps an empty optional from being dereferenced.
    QVERIFY(state.classroom && state.occupancy && state.wait);
    // Times stay text exactly as sent, with the half second still written as .5.
    QCOMPARE(state.classroom->startedAt, QStringLiteral("2024-05-01T07:01:00.5Z"));
    QCOMPARE(state.classroom->endedAt, std::nullopt);
    QCOMPARE(state.classroom->owner->deviceId, QStringLiteral("dev-1"));
    QVERIFY(state.classroom->isOwner);
    // Durations in milliseconds travel and are kept as strings, while retryAfterSeconds is a JSON
    // number.
    QCOMPARE(state.occupancy->maxDurationMs, QStringLiteral("3600000"));
    QCOMPARE(state.wait->retryAfterSeconds, 30);
    QCOMPARE(state.serverTime, QStringLiteral("2024-05-01T08:00:00Z"));
}

void ClassroomStateTest::validation_data()
{
    // The column names must match the QFETCH names in validation().
    QTest::addColumn<JsonPatches>("patches");
    QTest::addColumn<bool>("valid");

    const QString digits30(30, QLatin1Char('7'));
    // Rows about maxDurationMs drop both times, because a new duration would also move the release
    // margin. With the times kept, 7200000 ms from 08:00:00 would run past the 09:01:40 release,
    // and 1000 ms would leave a margin of 3699 s, so both would be refused for the margin whatever
    // the duration check says.
    const JsonPatches noWindow{drop("occupancy.connectBy"), drop("occupancy.safeReleaseAt")};

    QTest::newRow("full snapshot") << JsonPatches{} << true;
    // wait has to go together with occupancy, since a wait on its own is refused.
    QTest::newRow("only serverTime")
        << JsonPatches{drop("classroom"), drop("occupancy"), drop("wait")} << true;
    QTest::newRow("null optionals are absent")
        << JsonPatches{set("classroom", QJsonValue::Null), set("wait", QJsonValue::Null)} << true;
    QTest::newRow("null optional member is absent")
        << JsonPatches{set("classroom.endedAt", QJsonValue::Null)} << true;
    QTest::newRow("missing serverTime") << JsonPatches{drop("serverTime")} << false;
    QTest::newRow("missing isOwner") << JsonPatches{drop("classroom.isOwner")} << false;
    QTest::newRow("classroom not an object") << JsonPatches{set("classroom", 1)} << false;

    // 15:00 at +08:00 is the same instant as the snapshot's 07:00Z. An offset is as good as Z, but
    // one of them must be present.
    QTest::newRow("time with +08:00, no fraction")
        << JsonPatches{set("classroom.createdAt", "2024-05-01T15:00:00+08:00")} << true;
    QTest::newRow("time without zone")
        << JsonPatches{set("classroom.createdAt", "2024-05-01T07:00:00")} << false;
    QTest::newRow("time with a space")
        << JsonPatches{set("classroom.createdAt", "2024-05-01 07:00:00Z")} << false;
    QTest::newRow("bad endedAt") << JsonPatches{set("classroom.endedAt", "yesterday")} << false;
    QTest::newRow("bad serverTime") << JsonPatches{set("serverTime", "2024-05-01")} << false;

    QTest::newRow("unknown status") << JsonPatches{set("classroom.status", "PAUSING")} << false;
    QTest::newRow("unknown audioSource")
        << JsonPatches{set("classroom.audioSource", "TAB")} << false;
    QTest::newRow("unknown clientIntent")
        << JsonPatches{set("classroom.clientIntent", "RESUME")} << false;
    QTest::newRow("unknown occupancy state")
        << JsonPatches{set("occupancy.state", "DONE")} << false;
    QTest::newRow("unknown wait reason") << JsonPatches{set("wait.reason", "BUSY")} << false;
    QTest::newRow("classroom id with a dot") << JsonPatches{set("classroom.id", "a.b")} << false;
    QTest::newRow("occupancy classroomId empty")
        << JsonPatches{set("occupancy.classroomId", "")} << false;

    // The snapshot's isOwner stays true here, and without an owner that is a contradiction. The
    // next row clears the flag as well and is accepted.
    QTest::newRow("isOwner without owner") << JsonPatches{drop("classroom.owner")} << false;
    QTest::newRow("no owner, not owner")
        << JsonPatches{drop("classroom.owner"), set("classroom.isOwner", false)} << true;
    // Replaces the whole owner object, so no deviceSessionId or deviceId is left over from the MAC
    // owner.
    const JsonPatches web{
        set("classroom.owner", QJsonObject{{"kind", "WEB"}, {"browserClientId", "web-1"}})};
    // isOwner is still true from the full snapshot, and a WEB owner does not allow that. The other
    // WEB rows set it to false, so that the owner's own members decide them.
    QTest::newRow("WEB owner, isOwner") << web << false;
    QTest::newRow("WEB owner, not owner") << plus(web, {set("classroom.isOwner", false)}) << true;
    QTest::newRow("WEB owner with deviceId")
        << plus(web, {set("classroom.isOwner", false), set("classroom.owner.deviceId", "d")})
        << false;
    QTest::newRow("WEB owner without browserClientId")
        << plus(web, {set("classroom.isOwner", false), drop("classroom.owner.browserClientId")})
        << false;
    // The two kinds do not mix: a MAC owner may not carry browserClientId, just as a WEB owner may
    // not carry deviceId.
    QTest::newRow("MAC owner with browserClientId")
        << JsonPatches{set("classroom.owner.browserClientId", "web-1")} << false;
    QTest::newRow("MAC owner without deviceId")
        << JsonPatches{drop("classroom.owner.deviceId")} << false;
    QTest::newRow("MAC owner with a bad deviceSessionId")
        << JsonPatches{set("classroom.owner.deviceSessionId", "a/b")} << false;
    QTest::newRow("owner kind in lower case")
        << JsonPatches{set("classroom.owner.kind", "mac")} << false;

    // Of these pairs, only en to zh, as in the full snapshot, and zh to en are accepted.
    QTest::newRow("en to en") << JsonPatches{set("classroom.targetLanguage", "en")} << false;
    QTest::newRow("zh to en") << JsonPatches{set("classroom.sourceLanguage", "zh"),
                                             set("classroom.targetLanguage", "en")}
                              << true;
    QTest::newRow("en to fr") << JsonPatches{set("classroom.targetLanguage", "fr")} << false;

    QTest::newRow("providerAudioMs empty")
        << JsonPatches{set("classroom.providerAudioMs", "")} << false;
    // The limit is on the number of digits, not the value: 30 digits are far more than the 19 of
    // the largest qint64, so code that uses this text must not assume it fits in 64 bits.
    QTest::newRow("providerAudioMs 30 digits")
        << JsonPatches{set("classroom.providerAudioMs", digits30)} << true;
    QTest::newRow("providerAudioMs 31 digits")
        << JsonPatches{set("classroom.providerAudioMs", digits30 + QLatin1Char('7'))} << false;
    QTest::newRow("providerAudioMs with a letter")
        << JsonPatches{set("classroom.providerAudioMs", "12a")} << false;
    QTest::newRow("providerAudioMs with a plus")
        << JsonPatches{set("classroom.providerAudioMs", "+12")} << false;
    QTest::newRow("billableMs as a number")
        << JsonPatches{set("classroom.billableMs", 1000)} << false;

    // An occupancy that is present must have occupiesAccount true.
    QTest::newRow("occupiesAccount false")
        << JsonPatches{set("occupancy.occupiesAccount", false)} << false;
    // The accepted range runs from 1000 to 7200000 ms, one second to two hours, with both ends
    // included.
    QTest::newRow("maxDurationMs 999")
        << plus(noWindow, {set("occupancy.maxDurationMs", "999")}) << false;
    QTest::newRow("maxDurationMs 1000")
        << plus(noWindow, {set("occupancy.maxDurationMs", "1000")}) << true;
    QTest::newRow("maxDurationMs 7200000")
        << plus(noWindow, {set("occupancy.maxDurationMs", "7200000")}) << true;
    QTest::newRow("maxDurationMs 7200001")
        << plus(noWindow, {set("occupancy.maxDurationMs", "7200001")}) << false;
    QTest::newRow("maxDurationMs as a number")
        << plus(noWindow, {set("occupancy.maxDurationMs", 3600000)}) << false;
    QTest::newRow("maxDurationMs not a number")
        << plus(noWindow, {set("occupancy.maxDurationMs", "1e6")}) << false;

    // connectBy and safeReleaseAt come as a pair. Either one alone is refused, while the noWindow
    // rows show that having neither is fine.
    QTest::newRow("connectBy without safeReleaseAt")
        << JsonPatches{drop("occupancy.safeReleaseAt")} << false;
    QTest::newRow("safeReleaseAt without connectBy")
        << JsonPatches{drop("occupancy.connectBy")} << false;
    // The margin is safeReleaseAt minus connectBy minus maxDurationMs: 09:00:15 less 08:00:00 is
    // 3615 s, less 3600 s leaves 15 s. It may be 15 s to 3600 s, ends included, and tenths of a
    // second count.
    QTest::newRow("margin 15 s") << release("2024-05-01T08:00:00Z", "2024-05-01T09:00:15Z") << true;
    QTest::newRow("margin 14.9 s")
        << release("2024-05-01T08:00:00Z", "2024-05-01T09:00:14.9Z") << false;
    QTest::newRow("margin 3600 s")
        << release("2024-05-01T08:00:00Z", "2024-05-01T10:00:00Z") << true;
    QTest::newRow("margin 3600.1 s")
        << release("2024-05-01T08:00:00Z", "2024-05-01T10:00:00.1Z") << false;
    // A release may lie at most 10865 s after serverTime: 11:01:05 is 3 h, 1 min and 5 s after
    // 08:00:00, or 10800 + 65. connectBy moves with it, so the margin stays at 100 s and this
    // limit alone decides the row.
    QTest::newRow("release 10865 s after server time")
        << release("2024-05-01T09:59:25Z", "2024-05-01T11:01:05Z") << true;
    QTest::newRow("release 10866 s after server time")
        << release("2024-05-01T09:59:26Z", "2024-05-01T11:01:06Z") << false;
    // A release time that has already passed is still accepted, here with the same 100 s margin.
    QTest::newRow("release an hour before server time")
        << release("2024-05-01T05:58:20Z", "2024-05-01T07:00:00Z") << true;
    // The seconds are missing from connectBy.
    QTest::newRow("unreadable connectBy")
        << release("2024-05-01T08:00Z", "2024-05-01T09:01:40Z") << false;

    QTest::newRow("wait without occupancy") << JsonPatches{drop("occupancy")} << false;
    // wait.serverTime must agree with the top-level serverTime to within less than 0.01 s in
    // either direction. A gap of 0.009 s passes and one of exactly 0.01 s does not.
    QTest::newRow("wait 0.009 s off")
        << JsonPatches{set("wait.serverTime", "2024-05-01T08:00:00.009Z")} << true;
    QTest::newRow("wait 0.009 s early")
        << JsonPatches{set("wait.serverTime", "2024-05-01T07:59:59.991Z")} << true;
    QTest::newRow("wait 0.01 s off")
        << JsonPatches{set("wait.serverTime", "2024-05-01T08:00:00.010Z")} << false;
    QTest::newRow("wait retry 0") << JsonPatches{set("wait.retryAfterSeconds", 0)} << false;
    // The longest retry equals the longest distance allowed between serverTime and a release.
    QTest::newRow("wait retry 10865") << JsonPatches{set("wait.retryAfterSeconds", 10865)} << true;
    QTest::newRow("wait retry 10866") << JsonPatches{set("wait.retryAfterSeconds", 10866)} << false;
    QTest::newRow("wait retry as text")
        << JsonPatches{set("wait.retryAfterSeconds", "30")} << false;
    // The nearest double to this number is exactly 1.0, so a check made after conversion would
    // take it for a valid retry of 1. A QJsonValue number is a double too and could not carry the
    // digits, hence numberAsWritten here and asWritten in validation().
    QTest::newRow("wait retry only rounding makes whole")
        << JsonPatches{set("wait.retryAfterSeconds", numberAsWritten("0.99999999999999999"))}
        << false;
    QTest::newRow("wait retry 30 with a zero fraction")
        << JsonPatches{set("wait.retryAfterSeconds", numberAsWritten("30.0"))} << true;
    // U+FEFF is invisible and some text decoders drop it as a byte order mark. It has to survive
    // decoding, so that the status does not match ACTIVE.
    QTest::newRow("status after a U+FEFF")
        << JsonPatches{set("classroom.status", QStringLiteral("\uFEFFACTIVE"))} << false;
}

void ClassroomStateTest::validation()
{
    QFETCH(JsonPatches, patches);
    QFETCH(bool, valid);

    const QByteArray data = asWritten(StrictJson::write(patched(fullSnapshot(), patches)));
    try {
        // Both calls sit in the try block because a bad snapshot may be refused by either one. An
        // exception of another type is not caught here and does not count as a refusal.
        ClassroomState::decode(data).validate();
        QVERIFY2(valid, "an invalid snapshot was accepted");
    } catch (const ClassroomFailure &failure) {
        QVERIFY2(!valid, failure.what());
        // Each refused row must give the same invalidResponse failure, whichever rule it breaks.
        QCOMPARE(failure, ClassroomFailure(ClassroomFailure::invalidResponse));
    }
}

QTEST_GUILESS_MAIN(ClassroomStateTest)
#include "tst_classroom_state.moc"
