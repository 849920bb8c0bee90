/*
 * Checks which connection grants the credential accepts and what start message it then writes. One
 * valid grant serves as the base, and each table row changes as little of it as it can, so that a
 * refusal points to a single rule. All times are offsets from one fixed moment of issue, and the
 * local time is passed in as a plain number, so no real clock is involved. failureOf() turns a
 * thrown SonioxFailure into a value that can be compared with the one a row expects.
 */
#include "captions/SonioxCredential.h"
#include "captions/SonioxFailure.h"
#include "lesson/LessonConfiguration.h"
#include "support/Iso8601.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

using namespace tarvex;

namespace {

// The grant must name the same classroom the credential is asked for, so the tests pass this value
// on both sides.
const QString classroom = QStringLiteral("room-42");
// Kept as a constant because the last test searches the text of a refusal for it.
const QString key = QStringLiteral("sk_test-0123456789ABCDEF");
// The service's clock at issue, in seconds since 2001 (2026-03-01T08:00:00Z).
const Date issued = *Iso8601::parse(u"2026-03-01T08:00:00Z");

// A timestamp `seconds` after issue, with milliseconds.
QString at(double seconds)
{
    // The text holds whole milliseconds, so offsets in the tables are multiples of 0.001 s;
    // at(0.005) ends in ".005Z".
    return *Iso8601::writeWithMilliseconds(issued.addingSeconds(seconds));
}

// A valid grant: connect within 60 s, a one-hour stream, released a minute after it.
QJsonObject validGrant()
{
    // The release time adds up from the other figures: 60 s to connect, 3600 s of stream and 60 s
    // of margin are 3720 s, which is 09:02:00 for an issue at 08:00:00.
    return QJsonObject{
        {"connectionId", "conn_7f-A9"},
        {"classroomId", classroom},
        {"state", "ISSUED"},
        {"serverTime", at(0)},
        {"connectBy", at(60)},
        {"safeReleaseAt", at(60 + 3600 + 60)},
        {"maxDurationSeconds", 3600},
        {"temporaryCredential",
         QJsonObject{{"apiKey", key},
                     {"websocketUrl", "wss://stt-rt.soniox.com/transcribe-websocket"},
                     {"expiresAt", at(60)}}},
    };
}

// The valid grant with `patch` laid over it; an object patches the nested object it names.
QByteArray grantWith(const QJsonObject &patch, const QStringList &removed = {})
{
    QJsonObject grant = validGrant();
    for (auto it = patch.begin(); it != patch.end(); ++it) {
        // Only an object laid over an object is merged, one level deep. Any other value replaces
        // the member whole, which is how a row can put null or a number where a string belongs.
        if (it.value().isObject() && grant.value(it.key()).isObject()) {
            QJsonObject nested = grant.value(it.key()).toObject();
            const QJsonObject nestedPatch = it.value().toObject();
            for (auto n = nestedPatch.begin(); n != nestedPatch.end(); ++n)
                nested.insert(n.key(), n.value());
            // toObject() gives a copy, so the changed object has to be put back into the grant.
            grant.insert(it.key(), nested);
        } else {
            grant.insert(it.key(), it.value());
        }
    }
    // Removal comes after patching and therefore wins over it. A path has one or two parts, as in
    // "temporaryCredential.apiKey"; parts beyond the second would be ignored.
    for (const QString &path : removed) {
        const QStringList parts = path.split('.');
        if (parts.size() == 1) {
            grant.remove(path);
        } else {
            QJsonObject nested = grant.value(parts[0]).toObject();
            nested.remove(parts[1]);
            grant.insert(parts[0], nested);
        }
    }
    // The compact form has no spaces after the colons, and the row with a repeated key relies on
    // this when it searches the text.
    return QJsonDocument(grant).toJson(QJsonDocument::Compact);
}

// A grant padded with an ignored member to exactly `size` bytes.
QByteArray grantOfSize(qsizetype size)
{
    // The length is measured with an empty padding member, so its name and quotes are already
    // counted. Each x then adds one byte: a bare grant of 400 bytes would need 15984 of them to
    // reach 16384. `size` must not be below the bare length.
    const qsizetype bare = grantWith({{"padding", ""}}).size();
    return grantWith({{"padding", QString(size - bare, QLatin1Char('x'))}});
}

// Catches this one exception type only. Anything else leaves the function and fails the test, so a
// wrong kind of error cannot pass as a refusal.
std::optional<SonioxFailure> failureOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const SonioxFailure &failure) {
        return failure;
    }
    return std::nullopt;
}

// Sets both languages, because here the source language is under test as well.
LessonConfiguration lesson(LessonLanguage source, LessonLanguage target)
{
    LessonConfiguration configuration;
    configuration.sourceLanguage = source;
    configuration.targetLanguage = target;
    return configuration;
}

} // namespace

class SonioxCredentialTest : public QObject
{
    Q_OBJECT
private slots:
    void grant_data();
    void grant();
    void acceptedGrantMakesTheCredential();
    void startMessageBytes();
    void startMessageEscapesTheKey();
    void startMessageRefusals_data();
    void startMessageRefusals();
    void printsRedacted();
};

void SonioxCredentialTest::grant_data()
{
    QTest::addColumn<QByteArray>("grant");
    QTest::addColumn<bool>("accepted");

    // The unchanged base must pass, or the refusals below would prove nothing about their own
    // rule.
    QTest::newRow("valid") << grantWith({}) << true;

    // The size limit is inclusive: 16384 bytes pass and one byte more is refused, though the extra
    // member itself would be ignored.
    QTest::newRow("16384 bytes") << grantOfSize(16384) << true;
    QTest::newRow("16385 bytes") << grantOfSize(16385) << false;
    QTest::newRow("not JSON") << QByteArray("{\"connectionId\":") << false;
    QTest::newRow("an array") << QByteArray("[]") << false;
    QTest::newRow("extra members ignored")
        << grantWith({{"region", "eu"}, {"temporaryCredential", QJsonObject{{"scope", 1}}}})
        << true;

    QTest::newRow("no temporaryCredential") << grantWith({}, {"temporaryCredential"}) << false;
    QTest::newRow("no apiKey") << grantWith({}, {"temporaryCredential.apiKey"}) << false;
    QTest::newRow("no safeReleaseAt") << grantWith({}, {"safeReleaseAt"}) << false;
    // A member that is present but null is refused just like a missing one.
    QTest::newRow("null connectionId") << grantWith({{"connectionId", QJsonValue::Null}}) << false;
    // Types are taken strictly: a number written as text is not converted, and the next row shows
    // that a fraction is not rounded.
    QTest::newRow("maxDurationSeconds as a string")
        << grantWith({{"maxDurationSeconds", "3600"}}) << false;
    QTest::newRow("maxDurationSeconds fractional")
        << grantWith({{"maxDurationSeconds", 3600.5}}) << false;
    QTest::newRow("state as a number") << grantWith({{"state", 1}}) << false;

    // Two readers of one grant must never see two keys: the last of a repeated member is not
    // taken, with or without a byte-order mark in front.
    QByteArray repeatedKey = grantWith({});
    // Puts a second key in front of the real one. Each would be acceptable alone, so the
    // repetition is the only ground for refusal, even for a reader that takes the last value.
    repeatedKey.replace("\"apiKey\":", "\"apiKey\":\"sk_other-0123456789ABCDEF\",\"apiKey\":");
    QTest::newRow("apiKey repeated") << repeatedKey << false;
    QTest::newRow("apiKey repeated after a byte-order mark")
        << QByteArray("\xef\xbb\xbf") + repeatedKey << false;
    // The mark alone is enough for a refusal, without any repeated member.
    QTest::newRow("byte-order mark") << QByteArray("\xef\xbb\xbf") + grantWith({}) << false;

    QTest::newRow("connectionId with a dot") << grantWith({{"connectionId", "conn.1"}}) << false;
    QTest::newRow("connectionId of 129 bytes")
        << grantWith({{"connectionId", QString(129, 'c')}}) << false;
    // Classroom and state are compared exactly, letter case included: "ROOM-42" is not "room-42",
    // and "issued" is not "ISSUED".
    QTest::newRow("classroomId differs in letter case")
        << grantWith({{"classroomId", "ROOM-42"}}) << false;
    QTest::newRow("classroomId of another classroom")
        << grantWith({{"classroomId", "room-43"}}) << false;
    QTest::newRow("state ACTIVE") << grantWith({{"state", "ACTIVE"}}) << false;
    QTest::newRow("state issued") << grantWith({{"state", "issued"}}) << false;

    const auto withKey = [](const QString &apiKey) {
        return grantWith({{"temporaryCredential", QJsonObject{{"apiKey", apiKey}}}});
    };
    // A key may have 16 to 4096 characters, both ends included, and the four rows stand on either
    // side of each end.
    QTest::newRow("key of 15") << withKey(QString(15, 'k')) << false;
    QTest::newRow("key of 16") << withKey(QString(16, 'k')) << true;
    QTest::newRow("key of 4096") << withKey(QString(4096, 'k')) << true;
    QTest::newRow("key of 4097") << withKey(QString(4097, 'k')) << false;
    // Digits and letters appear by the first and last of their runs, next to the punctuation. The
    // quote and the backslash travel escaped in the JSON and must count as the characters they
    // stand for.
    QTest::newRow("key with every printable character")
        << withKey(QStringLiteral("!\"#$%&'()*+,-./09:;<=>?@AZ[\\]^_`az{|}~")) << true;
    QTest::newRow("key with a space")
        << withKey(QStringLiteral("sk_test 0123456789ABCDEF")) << false;
    QTest::newRow("key with a tab")
        << withKey(QStringLiteral("sk_test\t0123456789ABCDEF")) << false;
    // The sixteen letters are added to keep the key long enough, so that the DEL character is the
    // only thing wrong with it.
    QTest::newRow("key with DEL") << withKey(QStringLiteral("sk_test\x7f") + QString(16, 'k'))
                                  << false;
    QTest::newRow("key with a non-ASCII letter")
        << withKey(QStringLiteral("sk_test-\u00e90123456789ABCDEF")) << false;

    // The release margin after the stream must stay 15 s to 1 h whatever the duration.
    const auto withDuration = [](int seconds) {
        // The release time moves along with the duration and keeps the margin at 60 s. Without
        // that, a duration of 7200 would be refused for its release time and not tell anything
        // about the duration.
        return grantWith(
            {{"maxDurationSeconds", seconds}, {"safeReleaseAt", at(60 + seconds + 60)}});
    };
    QTest::newRow("duration 0") << withDuration(0) << false;
    QTest::newRow("duration 1") << withDuration(1) << true;
    QTest::newRow("duration 7200") << withDuration(7200) << true;
    QTest::newRow("duration 7201") << withDuration(7201) << false;

    // The same instants as in the base grant, written without milliseconds.
    QTest::newRow("timestamps without fractions")
        << grantWith({{"serverTime", "2026-03-01T08:00:00Z"},
                      {"connectBy", "2026-03-01T08:01:00Z"},
                      {"safeReleaseAt", "2026-03-01T09:02:00Z"},
                      {"temporaryCredential", QJsonObject{{"expiresAt", "2026-03-01T08:01:00Z"}}}})
        << true;
    // 16:00 at +08:00 is 08:00 UTC, the base grant's own server time, so the other times still
    // fit.
    QTest::newRow("timestamp with an offset")
        << grantWith({{"serverTime", "2026-03-01T16:00:00.000+08:00"}}) << true;
    QTest::newRow("timestamp without zone")
        << grantWith({{"serverTime", "2026-03-01T08:00:00"}}) << false;
    QTest::newRow("timestamp without seconds")
        << grantWith({{"serverTime", "2026-03-01T08:00Z"}}) << false;
    QTest::newRow("expiry without zone")
        << grantWith({{"temporaryCredential", QJsonObject{{"expiresAt", "2026-03-01T08:01:00"}}}})
        << false;

    // connectBy after serverTime by more than 0 and at most 65 s; the key expires with it.
    const auto connectingAfter = [](double seconds) {
        // Expiry and release move with connectBy, so that only its distance from serverTime
        // changes: at 65 s the release is at 65 + 3600 + 60 = 3725 s.
        return grantWith({{"connectBy", at(seconds)},
                          {"safeReleaseAt", at(seconds + 3600 + 60)},
                          {"temporaryCredential", QJsonObject{{"expiresAt", at(seconds)}}}});
    };
    QTest::newRow("connectBy at serverTime") << connectingAfter(0) << false;
    QTest::newRow("connectBy before serverTime") << connectingAfter(-1) << false;
    QTest::newRow("connectBy 65 s after") << connectingAfter(65) << true;
    QTest::newRow("connectBy 65.5 s after") << connectingAfter(65.5) << false;

    const auto expiringAfterConnectBy = [](double seconds) {
        return grantWith({{"temporaryCredential", QJsonObject{{"expiresAt", at(60 + seconds)}}}});
    };
    // The two moments must lie less than 10 ms apart in either direction: 5 ms passes and 10 ms is
    // already too much.
    QTest::newRow("expiry 5 ms after connectBy") << expiringAfterConnectBy(0.005) << true;
    QTest::newRow("expiry 5 ms before connectBy") << expiringAfterConnectBy(-0.005) << true;
    QTest::newRow("expiry 10 ms after connectBy") << expiringAfterConnectBy(0.010) << false;
    QTest::newRow("expiry 10 ms before connectBy") << expiringAfterConnectBy(-0.010) << false;
    // A key may end up to 10 ms before connectBy, but never at or before the moment of issue.
    const auto connectingSoonAndExpiring = [](double connectBy, double expiry) {
        return grantWith({{"connectBy", at(connectBy)},
                          {"safeReleaseAt", at(connectBy + 3600 + 60)},
                          {"temporaryCredential", QJsonObject{{"expiresAt", at(expiry)}}}});
    };
    // With connectBy at 5 ms, an expiry at -4 ms is 9 ms away and within the tolerance, so this
    // row is refused only because the key had expired at issue.
    QTest::newRow("expired when issued") << connectingSoonAndExpiring(0.005, -0.004) << false;
    // An expiry equal to serverTime is refused too, while the 1 ms of the next row is enough.
    QTest::newRow("expiring as issued") << connectingSoonAndExpiring(0.005, 0) << false;
    QTest::newRow("expiring 1 ms after issue") << connectingSoonAndExpiring(0.005, 0.001) << true;

    // The margin is counted from the latest possible end of the stream, connectBy plus the full
    // duration, which is 60 + 3600 s here.
    const auto releasedAfterStream = [](double seconds) {
        return grantWith({{"safeReleaseAt", at(60 + 3600 + seconds)}});
    };
    QTest::newRow("release 14 s after the stream") << releasedAfterStream(14) << false;
    QTest::newRow("release 15 s after the stream") << releasedAfterStream(15) << true;
    QTest::newRow("release 3600 s after the stream") << releasedAfterStream(3600) << true;
    QTest::newRow("release 3601 s after the stream") << releasedAfterStream(3601) << false;
    // Every part at its largest at once: 65 + 7200 + 3600 = 10865 s. It passes, so no tighter
    // limit on the sum applies.
    QTest::newRow("release 10865 s after serverTime")
        << grantWith({{"connectBy", at(65)},
                      {"maxDurationSeconds", 7200},
                      {"safeReleaseAt", at(65 + 7200 + 3600)},
                      {"temporaryCredential", QJsonObject{{"expiresAt", at(65)}}}})
        << true;

    const auto atEndpoint = [](const QString &url) {
        return grantWith({{"temporaryCredential", QJsonObject{{"websocketUrl", url}}}});
    };
    QTest::newRow("EU endpoint") << atEndpoint("wss://stt-rt.eu.soniox.com/transcribe-websocket")
                                 << true;
    // The endpoint has to match an accepted address exactly. Even differences that a URL library
    // might smooth over, such as the letter case of the host, lead to a refusal.
    QTest::newRow("endpoint with trailing slash")
        << atEndpoint("wss://stt-rt.soniox.com/transcribe-websocket/") << false;
    QTest::newRow("endpoint with a query")
        << atEndpoint("wss://stt-rt.soniox.com/transcribe-websocket?a=1") << false;
    QTest::newRow("endpoint with upper-case host")
        << atEndpoint("wss://STT-RT.soniox.com/transcribe-websocket") << false;
    QTest::newRow("endpoint with another path")
        << atEndpoint("wss://stt-rt.soniox.com/websocket") << false;
    // The opening bracket of an IPv6 address is never closed, so this does not parse as a URL and
    // must end in an ordinary refusal.
    QTest::newRow("endpoint not a URL") << atEndpoint("wss://[::1") << false;
}

// Every broken rule refuses the whole grant with invalidCredential, and only with that.
void SonioxCredentialTest::grant()
{
    QFETCH(QByteArray, grant);
    QFETCH(bool, accepted);
    // All checks run in the constructor, so a refused grant leaves no credential object behind
    // that could be used by mistake.
    const auto failure = failureOf([&] { SonioxCredential(grant, classroom, 100.0); });
    QCOMPARE(failure, accepted ? std::nullopt
                               : std::optional<SonioxFailure>(SonioxFailure::invalidCredential));
}

void SonioxCredentialTest::acceptedGrantMakesTheCredential()
{
    const SonioxCredential first(grantWith({}), classroom, 100.0);
    // The same grant is read twice to show that connectionID() is made afresh for each credential.
    // The grant's own "connectionId" is kept apart, as serverConnectionID().
    const SonioxCredential second(grantWith({}), classroom, 100.0);
    QVERIFY(!first.connectionID().isNull());
    QVERIFY(first.connectionID() != second.connectionID());
    QCOMPARE(first.serverConnectionID(), QStringLiteral("conn_7f-A9"));
    // The credential keeps two kinds of time: the service's clock for issue and expiry, and the
    // plain number passed in as the local moment of receipt.
    QCOMPARE(first.serverClock(), issued);
    QCOMPARE(first.receivedAt(), 100.0);
    QCOMPARE(first.expiresAt(), issued.addingSeconds(60));
    QCOMPARE(first.endpoint(), QUrl("wss://stt-rt.soniox.com/transcribe-websocket"));
    QCOMPARE(first.model(), QStringLiteral("stt-rt-v5"));
    QCOMPARE(first.maxDuration(), 3600);
}

void SonioxCredentialTest::startMessageBytes()
{
    const SonioxCredential credential(grantWith({}), classroom, 100.0);
    // The second argument is the local time of the call. It equals the time of receipt, so no time
    // has passed and the key is still good.
    const QString message = credential.configuration(
        lesson(LessonLanguage::english, LessonLanguage::simplifiedChinese), 100.0);
    // The message is compared as text, so the order counts: members are sorted by name on both
    // levels, with no spaces between them.
    QCOMPARE(
        message,
        QStringLiteral("{\"api_key\":\"sk_test-0123456789ABCDEF\",\"audio_format\":\"pcm_s16le\","
                       "\"enable_endpoint_detection\":true,\"language_hints\":[\"en\"],"
                       "\"model\":\"stt-rt-v5\",\"num_channels\":1,\"sample_rate\":16000,"
                       "\"translation\":{\"target_language\":\"zh\",\"type\":\"one_way\"}}"));
}

void SonioxCredentialTest::startMessageEscapesTheKey()
{
    // These characters would end the string or shift the structure if the key were pasted in
    // unescaped. At 21 characters it is long enough to be accepted as a key.
    const QString awkward = QStringLiteral("sk\"quote\\slash/brace}");
    const SonioxCredential credential(
        grantWith({{"temporaryCredential", QJsonObject{{"apiKey", awkward}}}}), classroom, 0);
    const QString message = credential.configuration(
        lesson(LessonLanguage::english, LessonLanguage::simplifiedChinese), 0);
    // Reading the message back shows that the key survives the round trip. The count of eight
    // top-level members shows that none was added or lost on the way.
    const QJsonObject parsed = QJsonDocument::fromJson(message.toUtf8()).object();
    QCOMPARE(parsed.value("api_key").toString(), awkward);
    QCOMPARE(parsed.size(), 8);
}

void SonioxCredentialTest::startMessageRefusals_data()
{
    QTest::addColumn<double>("elapsed");
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<std::optional<SonioxFailure>>("expected");

    const int english = int(LessonLanguage::english);
    const int chinese = int(LessonLanguage::simplifiedChinese);
    const int french = int(LessonLanguage::french);
    const int japanese = int(LessonLanguage::japanese);
    const std::optional<SonioxFailure> none;

    // The key expires 60 s after issue, counted on the monotonic clock from receipt.
    QTest::newRow("just before expiry") << 59.999 << english << chinese << none;
    QTest::newRow("at expiry") << 60.0 << english << chinese
                               << std::optional<SonioxFailure>(SonioxFailure::expiredCredential);
    QTest::newRow("long after expiry")
        << 3600.0 << english << chinese
        << std::optional<SonioxFailure>(SonioxFailure::expiredCredential);
    QTest::newRow("French source")
        << 0.0 << french << chinese
        << std::optional<SonioxFailure>(SonioxFailure::unsupportedLanguage);
    QTest::newRow("Japanese target")
        << 0.0 << english << japanese
        << std::optional<SonioxFailure>(SonioxFailure::unsupportedLanguage);
    // Both rules are broken here, and the expected answer fixes their order: expiry is checked
    // before the languages.
    QTest::newRow("expired French lesson")
        << 60.0 << french << chinese
        << std::optional<SonioxFailure>(SonioxFailure::expiredCredential);
}

void SonioxCredentialTest::startMessageRefusals()
{
    QFETCH(double, elapsed);
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(std::optional<SonioxFailure>, expected);
    // Received at monotonic 5000 s: the local clocks' own values play no part, only the time
    // elapsed since receipt.
    const SonioxCredential credential(grantWith({}), classroom, 5000.0);
    // The constructor stays outside failureOf(), so an exception from it fails the test and is not
    // taken for a refused start message.
    const auto failure = failureOf([&] {
        credential.configuration(lesson(LessonLanguage(source), LessonLanguage(target)),
                                 5000.0 + elapsed);
    });
    QCOMPARE(failure, expected);
}

void SonioxCredentialTest::printsRedacted()
{
    const SonioxCredential credential(grantWith({}), classroom, 100.0);
    QCOMPARE(credential.description(), QStringLiteral("SonioxCredential(redacted)"));
    QCOMPARE(credential.debugDescription(), QStringLiteral("SonioxCredential(redacted)"));
    QString printed;
    // The QDebug object writes into the string and is gone at the end of the statement, so the
    // text is complete when it is read. trimmed() removes the space QDebug leaves after each item.
    QDebug(&printed) << credential;
    QCOMPARE(printed.trimmed(), QStringLiteral("SonioxCredential(redacted)"));

    // A refused grant says nothing of what it held either.
    const auto failure = failureOf([] {
        // This grant holds a valid key and fails on its state alone, so the key was there to be
        // leaked into the message.
        SonioxCredential(grantWith({{"state", "ACTIVE"}}), classroom, 100.0);
    });
    // Checked first, because reading what() through an empty optional in the next line would be
    // undefined.
    QVERIFY(failure);
    QVERIFY(!QString::fromLatin1(failure->what()).contains(key));
}

// Defines a main function of its own, so these tests are built as a separate program from the
// service's tests.
QTEST_GUILESS_MAIN(SonioxCredentialTest)
#include "tst_soniox_credential.moc"
