/*
 * Drives the classroom control client against a recorded exchange and a hand-moved clock, without
 * network or real time. A test queues its replies first, starts a job through the fixture and then
 * inspects both the outcome and the request that was recorded. The tables cover what is sent, what
 * is refused before sending and which replies fail to decode; separate tests cover credential
 * timing and failures raised by the exchange itself.
 */
#include "support/JobResult.h"
#include "support/RecordingExchange.h"
#include "support/TestSonioxCredential.h"

#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthFailure.h"
#include "captions/SonioxFailure.h"
#include "classroom/ClassroomControlAPI.h"
#include "classroom/ClassroomFailure.h"
#include "lesson/LessonConfiguration.h"
#include "support/StrictJson.h"
#include "support/async/ManualClock.h"

#include <QJsonDocument>
#include <QTest>

using namespace tarvex;
using namespace tarvex::test;

namespace {

// The smallest reply accepted by the operations that read a classroom snapshot: current, get,
// create and notify.
const QByteArray snapshotReply =
    R"({"status":"ready","data":{"serverTime":"2024-05-01T08:00:00Z"}})";

// The argument is pasted in unescaped, so it has to be valid JSON on its own.
QByteArray ready(const QByteArray &data)
{
    return R"({"status":"ready","data":)" + data + "}";
}

// Members initialise in declaration order, and the initialiser of api uses exchange and clock, so
// both must stay above it. The send function captures this, which means a fixture must not be
// copied or moved once built.
struct Fixture
{
    RecordingExchange exchange;
    // Starts at 5 rather than 0, so a time that was really read from the clock differs from a
    // default value.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(5);
    // Seconds the clock moves while a request is under way.
    double exchangeTime = 0;
    // The clock moves before the request is passed on. A time read before the send is therefore 5,
    // and one read afterwards is 5 + exchangeTime.
    ClassroomControlAPI api{*DesktopAuthConfiguration::production(),
                            [this, send = exchange.exchange()](HttpsRequest request) {
                                clock->advance(exchangeTime);
                                return send(std::move(request));
                            },
                            clock};

    // Runs one operation by name; `argument` is the action or intent.
    JobHandle<void> run(const QString &operation, const QString &id = {},
                        const QString &argument = {}, const QString &key = {},
                        LessonConfiguration configuration = {})
    {
        // The copy capture turns the reference parameters into values, so the caller's temporaries
        // may die before the coroutine finishes. Captures live in the closure and not in the
        // coroutine frame, hence spawn receives the lambda itself rather than the task of a
        // temporary that was called in place. Results are dropped, and a name that matches no
        // branch runs notify, so a misspelt operation does not fail by itself.
        return spawn(mainExecutor(), [=, this]() -> Task<void> {
            if (operation == QLatin1String("current"))
                co_await api.current();
            else if (operation == QLatin1String("get"))
                co_await api.get(id);
            else if (operation == QLatin1String("capabilities"))
                co_await api.capabilities();
            else if (operation == QLatin1String("create"))
                co_await api.create(configuration);
            else if (operation == QLatin1String("issue"))
                co_await api.issue(id, argument, key);
            else
                co_await api.notify(id, argument);
        });
    }
};

// Gives the code of a ClassroomFailure, or "none" when the job completed. Other exception types
// pass through to the caller, which is why tests expecting those call jobResult() directly.
QString failureCode(const JobHandle<void> &job)
{
    try {
        jobResult(job);
    } catch (const ClassroomFailure &failure) {
        return failure.code();
    }
    return QStringLiteral("none");
}

// Names are compared byte for byte, so the case must match. A missing header gives an empty array,
// which cannot be told from a header sent with an empty value.
QByteArray headerOf(const HttpsRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key == name)
            return value;
    }
    return {};
}

} // namespace

class ClassroomControlAPITest : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void createSendsTheConfiguration_data();
    void createSendsTheConfiguration();
    void issueReadsTheCredential();
    void repliesThatFailToDecode_data();
    void repliesThatFailToDecode();
    void exchangeFailuresPassUnchanged();
};

void ClassroomControlAPITest::framing_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    // The JSON body sent; empty for none.
    QTest::addColumn<QByteArray>("body");

    // key8 and key128 sit on the two ends of the accepted key length, and key8 also shows that a
    // dot and a colon are allowed. The refusal table holds the neighbours, 7 and 129.
    const QString key = QStringLiteral("0f8e2a6c-3b1d-4c59-9e7a-5d2b8c1f4a60");
    const QString key8 = QStringLiteral("abc.de:f");
    const QString key128(128, QLatin1Char('k'));
    // Must name the same classroom as the issue rows ask for, since a grant for a different one
    // makes issue() throw.
    const QByteArray grant = ready(testSonioxGrant(QStringLiteral("room-1")));
    // An empty language list is enough to decode; whether a lesson can run with it is a matter for
    // validation, not for this call.
    const QByteArray capabilities =
        ready(R"({"languages":[],"issuance":{"enabled":true,"maxDurationSeconds":60},)"
              R"("serverTime":"2024-05-01T08:00:00Z"})");

    QTest::newRow("current") << "current" << QString() << QString() << QString() << snapshotReply
                             << QByteArray("GET") << "/api/v1/classrooms/current" << QByteArray();
    QTest::newRow("get") << "get"
                         << "room-1" << QString() << QString() << snapshotReply << QByteArray("GET")
                         << "/api/v1/classrooms/room-1" << QByteArray();
    // The longest id that is accepted; 129 characters are refused before sending.
    QTest::newRow("get 128-byte id")
        << "get" << QString(128, QLatin1Char('r')) << QString() << QString() << snapshotReply
        << QByteArray("GET") << "/api/v1/classrooms/" + QString(128, QLatin1Char('r'))
        << QByteArray();
    QTest::newRow("capabilities") << "capabilities" << QString() << QString() << QString()
                                  << capabilities << QByteArray("GET") << "/api/v1/languages"
                                  << QByteArray();
    // The one issue action that carries the classroom id in the body. Resume and reconnect put it
    // in the path and send just the key.
    QTest::newRow("connect") << "issue"
                             << "room-1"
                             << "connect" << key << grant << QByteArray("POST")
                             << "/api/v1/connections"
                             << R"({"classroomId":"room-1","idempotencyKey":")" + key.toUtf8() +
                                    R"("})";
    QTest::newRow("resume, 8-byte key")
        << "issue"
        << "room-1"
        << "resume" << key8 << grant << QByteArray("POST") << "/api/v1/classrooms/room-1/resume"
        << R"({"idempotencyKey":")" + key8.toUtf8() + R"("})";
    QTest::newRow("reconnect, 128-byte key")
        << "issue"
        << "room-1"
        << "reconnect" << key128 << grant << QByteArray("POST")
        << "/api/v1/classrooms/room-1/reconnect"
        << R"({"idempotencyKey":")" + key128.toUtf8() + R"("})";
    // These send an empty JSON object rather than no body, so framing() also expects a
    // Content-Type header for them.
    for (const char *intent : {"pause", "finish", "heartbeat"}) {
        QTest::addRow("notify %s", intent)
            << "notify"
            << "room-1" << intent << QString() << snapshotReply << QByteArray("POST")
            << QStringLiteral("/api/v1/classrooms/room-1/") + QLatin1String(intent)
            << QByteArray("{}");
    }
}

void ClassroomControlAPITest::framing()
{
    QFETCH(QString, operation);
    QFETCH(QString, id);
    QFETCH(QString, argument);
    QFETCH(QString, key);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    Fixture fixture;
    // Queued before the job starts, because the exchange answers from what it has been given.
    fixture.exchange.reply(200, reply);
    QCOMPARE(failureCode(fixture.run(operation, id, argument, key)), QStringLiteral("none"));

    // Checked before constFirst(), which must not be called on an empty list. It also catches a
    // request that was sent twice.
    QCOMPARE(fixture.exchange.requests().size(), 1);
    const HttpsRequest sent = fixture.exchange.requests().constFirst();
    QCOMPARE(sent.method, method);
    QCOMPARE(sent.url.toString(),
             DesktopAuthConfiguration::production()->origin().toString() + path);
    QCOMPARE(headerOf(sent, "Accept"), QByteArray("application/json"));
    // A request without a body must not announce a content type; headerOf() returns an empty array
    // when the header is absent.
    QCOMPARE(headerOf(sent, "Content-Type"),
             body.isEmpty() ? QByteArray() : QByteArray("application/json"));
    // The timeout and the reply limit are the same for each operation in the table.
    QCOMPARE(sent.timeout, std::optional<double>(12));
    QCOMPARE(sent.replyLimit, 65536);
    if (body.isEmpty())
        QVERIFY(sent.body.isEmpty());
    else // member order is not fixed
        QCOMPARE(StrictJson::parseObject(sent.body), StrictJson::parseObject(body));
}

void ClassroomControlAPITest::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("key");

    const QString key = QStringLiteral("0f8e2a6c-3b1d-4c59-9e7a-5d2b8c1f4a60");
    // An id becomes a path segment, where "a/b" or ".." would point the request at another
    // resource. Connect puts its id in the body, yet the same rule applies to it. The list also
    // covers an empty id, one character over the limit and a letter outside ASCII.
    for (const QString &id : {QStringLiteral("a/b"), QStringLiteral("a.b"), QStringLiteral(".."),
                              QString(), QString(129, QLatin1Char('r')), QStringLiteral("é")}) {
        QTest::addRow("get %s", qPrintable(id)) << "get" << id << QString() << QString();
        QTest::addRow("connect %s", qPrintable(id)) << "issue" << id << "connect" << key;
        QTest::addRow("resume %s", qPrintable(id)) << "issue" << id << "resume" << key;
        QTest::addRow("notify %s", qPrintable(id)) << "notify" << id << "pause" << QString();
    }
    // issue() and notify() accept separate sets of words. "pause" is valid for notify() and
    // "resume" for issue(), so swapping them is refused, and so is a different letter case.
    QTest::newRow("issue pause") << "issue"
                                 << "room-1"
                                 << "pause" << key;
    QTest::newRow("issue Connect") << "issue"
                                   << "room-1"
                                   << "Connect" << key;
    QTest::newRow("notify resume") << "notify"
                                   << "room-1"
                                   << "resume" << QString();
    QTest::newRow("notify connect") << "notify"
                                    << "room-1"
                                    << "connect" << QString();
    // One byte short of the accepted minimum; the next row is one byte over the maximum.
    QTest::newRow("7-byte key") << "issue"
                                << "room-1"
                                << "connect"
                                << "abcdefg";
    QTest::newRow("129-byte key") << "issue"
                                  << "room-1"
                                  << "connect" << QString(129, QLatin1Char('k'));
    // Nine characters long, so the length is fine and the slash alone causes the refusal. The two
    // rows after it isolate a space and a non-ASCII letter in the same way.
    QTest::newRow("key with a slash") << "issue"
                                      << "room-1"
                                      << "connect"
                                      << "abcd/efgh";
    QTest::newRow("key with a space") << "issue"
                                      << "room-1"
                                      << "connect"
                                      << "abcd efgh";
    QTest::newRow("key with a non-ASCII letter") << "issue"
                                                 << "room-1"
                                                 << "connect"
                                                 << "abcdéfgh";
}

void ClassroomControlAPITest::refusedBeforeSending()
{
    QFETCH(QString, operation);
    QFETCH(QString, id);
    QFETCH(QString, argument);
    QFETCH(QString, key);

    // No reply is queued: a refusal has to come from the client's own checks, and the empty
    // request list confirms that nothing went out.
    Fixture fixture;
    QCOMPARE(failureCode(fixture.run(operation, id, argument, key)),
             QStringLiteral("INVALID_REQUEST"));
    QVERIFY(fixture.exchange.requests().isEmpty());
}

void ClassroomControlAPITest::createSendsTheConfiguration_data()
{
    QTest::addColumn<LessonInput>("input");
    QTest::addColumn<LessonLanguage>("source");
    QTest::addColumn<LessonLanguage>("target");
    QTest::addColumn<bool>("saveText");
    QTest::addColumn<QByteArray>("body");

    // The rows pin the words used on the wire: simplified Chinese travels as "zh", and the inputs
    // as MICROPHONE and SYSTEM_AUDIO.
    QTest::newRow("microphone, en to zh")
        << LessonInput::microphone << LessonLanguage::english << LessonLanguage::simplifiedChinese
        << true
        << QByteArray(R"({"sourceLanguage":"en","targetLanguage":"zh","audioSource":"MICROPHONE",)"
                      R"("saveTranscript":true})");
    QTest::newRow("system audio, fr to ja")
        << LessonInput::systemAudio << LessonLanguage::french << LessonLanguage::japanese << false
        << QByteArray(R"({"sourceLanguage":"fr","targetLanguage":"ja",)"
                      R"("audioSource":"SYSTEM_AUDIO","saveTranscript":false})");
    QTest::newRow("es to zh") << LessonInput::microphone << LessonLanguage::spanish
                              << LessonLanguage::simplifiedChinese << true
                              << QByteArray(R"({"sourceLanguage":"es","targetLanguage":"zh",)"
                                            R"("audioSource":"MICROPHONE","saveTranscript":true})");
}

void ClassroomControlAPITest::createSendsTheConfiguration()
{
    QFETCH(LessonInput, input);
    QFETCH(LessonLanguage, source);
    QFETCH(LessonLanguage, target);
    QFETCH(bool, saveText);
    QFETCH(QByteArray, body);

    LessonConfiguration configuration;
    configuration.input = input;
    configuration.sourceLanguage = source;
    configuration.targetLanguage = target;
    configuration.saveText = saveText;
    // Set although no expected body contains it. The bodies are compared as whole objects, so
    // sending the course id as an extra member would fail the test.
    configuration.courseId = QStringLiteral("course-1");
    Fixture fixture;
    fixture.exchange.reply(200, snapshotReply);
    QCOMPARE(failureCode(fixture.run("create", {}, {}, {}, configuration)), QStringLiteral("none"));

    const HttpsRequest sent = fixture.exchange.requests().constFirst();
    QCOMPARE(sent.method, QByteArray("POST"));
    QCOMPARE(sent.url.path(), QStringLiteral("/api/v1/classrooms"));
    QCOMPARE(StrictJson::parseObject(sent.body), StrictJson::parseObject(body));
}

void ClassroomControlAPITest::issueReadsTheCredential()
{
    Fixture fixture;
    // Replies are used in the order queued: this one answers connect, the next one answers resume.
    fixture.exchange.reply(200, ready(testSonioxGrant(QStringLiteral("room-1"), 900)));
    // Issued for another classroom than the one asked for.
    fixture.exchange.reply(200, ready(testSonioxGrant(QStringLiteral("room-2"))));
    const QString key = QStringLiteral("0f8e2a6c-3b1d-4c59-9e7a-5d2b8c1f4a60");

    // Has to be set before the job starts. The clock then goes from 5 to 8 during the first
    // request, which separates the time of sending from the time of the reply.
    fixture.exchangeTime = 3;
    // Spawned by hand because Fixture::run() discards the credential. The fixture is captured by
    // reference and outlives the job, whose result is collected right below.
    const auto issued = spawn(mainExecutor(), [&fixture, key]() -> Task<SonioxCredential> {
        co_return co_await fixture.api.issue(QStringLiteral("room-1"), QStringLiteral("connect"),
                                             key);
    });
    const SonioxCredential credential = jobResult(issued);
    QCOMPARE(credential.maxDuration(), 900);
    QCOMPARE(credential.serverConnectionID(), QStringLiteral("conn_test-1"));
    // Taken when the request left, not when the reply came back.
    QCOMPARE(credential.receivedAt(), 5.0);
    // Proves that time did pass during the exchange; without that, a receipt time of 5 would show
    // nothing.
    QCOMPARE(fixture.clock->now(), 8.0);

    const auto mismatched = spawn(mainExecutor(), [&fixture, key]() -> Task<SonioxCredential> {
        co_return co_await fixture.api.issue(QStringLiteral("room-1"), QStringLiteral("resume"),
                                             key);
    });
    // The reply itself is well formed, so the mismatch surfaces as a SonioxFailure and not as the
    // INVALID_RESPONSE that undecodable replies give.
    QVERIFY_THROWS_EXCEPTION(SonioxFailure, jobResult(mismatched));
}

void ClassroomControlAPITest::repliesThatFailToDecode_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("current, empty array") << "current" << ready("[]");
    // The time has a space where the "T" belongs, which is enough to reject the whole snapshot.
    QTest::newRow("current, invalid snapshot")
        << "current" << ready(R"({"serverTime":"2024-05-01 08:00:00Z"})");
    // The outer snapshot is valid here; an incomplete nested wait object still fails the reply.
    QTest::newRow("notify, wait without occupancy")
        << "notify"
        << ready(R"({"serverTime":"2024-05-01T08:00:00Z","wait":{"reason":"ISSUANCE_UNRESOLVED",)"
                 R"("serverTime":"2024-05-01T08:00:00Z","retryAfterSeconds":5}})");
    QTest::newRow("capabilities, empty array") << "capabilities" << ready("[]");
    QTest::newRow("capabilities, missing issuance")
        << "capabilities" << ready(R"({"languages":[],"serverTime":"2024-05-01T08:00:00Z"})");
}

void ClassroomControlAPITest::repliesThatFailToDecode()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, reply);

    Fixture fixture;
    // Sent with status 200, so the failure comes from reading the body and not from the HTTP
    // status.
    fixture.exchange.reply(200, reply);
    // The id and "pause" are passed for each row, but current and capabilities ignore them.
    QCOMPARE(failureCode(fixture.run(operation, QStringLiteral("room-1"), QStringLiteral("pause"))),
             QStringLiteral("INVALID_RESPONSE"));
}

// The failure must keep its type, code and status on the way through. The failure mapping depends
// on that, as it treats a 401 as a need to sign in whatever the code says.
void ClassroomControlAPITest::exchangeFailuresPassUnchanged()
{
    Fixture fixture;
    fixture.exchange.fail(
        std::make_exception_ptr(DesktopAuthFailure(QStringLiteral("AUTH_REQUIRED"), 401)));
    try {
        jobResult(fixture.run(QStringLiteral("current")));
        QFAIL("the exchange's failure was lost");
    } catch (const DesktopAuthFailure &failure) {
        QCOMPARE(failure.code(), QStringLiteral("AUTH_REQUIRED"));
        QCOMPARE(failure.status(), 401);
    }
}

QTEST_GUILESS_MAIN(ClassroomControlAPITest)
#include "tst_classroom_control_api.moc"
