/*
 * Runs the cloud record client against scripted replies and checks the requests it builds and the
 * value or error it makes of a reply. A test queues replies or a failure on the harness's
 * exchange, takes a client from client(), runs a call to its end with awaitTask, and then looks at
 * the result or at the recorded requests. One table maps calls to method, address, headers and
 * body; another maps status and body to an outcome. The remaining tests cover the account
 * generation, identifiers refused before sending, and errors raised by the exchange.
 */
#include "records/RecordTestSupport.h"
#include "support/AccountControllerProbe.h"
#include "support/FakeSecretBackend.h"
#include "support/RecordingExchange.h"

#include "account/AccountController.h"
#include "account/SecretServiceTokenStore.h"
#include "library/CloudRecordAPI.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"

#include <QJsonDocument>
#include <QTest>

using namespace tarvex;
using test::RecordingExchange;

namespace {

using Probe = AccountControllerProbe;
using Headers = QList<QPair<QByteArray, QByteArray>>;

// Has to be a well-formed UUID, because the client refuses other identifiers before it sends.
const QString cloudId = QStringLiteral("6f1d1b0e-8a3c-4d59-9b7e-2c4f5a6b7c8d");

// Only the revision varies, so metadata(4) can play the server's newer copy in the conflict row.
// The duration of 3600000 ms matches the hour between start and end.
CloudRecordMetadata metadata(qint64 revision = 3)
{
    CloudRecordMetadata value;
    value.cloudId = cloudId;
    value.originRecordKey = QStringLiteral("0b9c7d4e-1f2a-4b3c-8d5e-6f7a8b9c0d1e");
    value.title = QStringLiteral("Mechanics");
    value.startedAt = QStringLiteral("2024-05-01T08:30:00.000Z");
    value.endedAt = QStringLiteral("2024-05-01T09:30:00.000Z");
    value.durationMs = 3600000;
    value.status = QStringLiteral("completed");
    value.sourceLanguage = QStringLiteral("en");
    value.targetLanguage = QStringLiteral("zh-Hans");
    value.audioSource = QStringLiteral("microphone");
    value.revision = revision;
    value.contentHash = QStringLiteral("sha256:00");
    value.updatedAt = value.endedAt;
    return value;
}

// Wraps data the way a successful reply carries it. "ready" is the status that lets the data
// through; the reply rows use "pending" to show a refusal.
QByteArray envelope(const QJsonObject &data, const char *status = "ready")
{
    return StrictJson::write(QJsonObject{{QStringLiteral("status"), QLatin1String(status)},
                                         {QStringLiteral("data"), data}});
}

// An account controller that is never asked to send: the recording exchange stands in for its
// broker.
struct Harness
{
    Harness()
        : configuration(
              *DesktopAuthConfiguration::forOrigin(DesktopAuthConfiguration::serviceOrigin())),
          account(configuration, nullptr,
                  std::make_shared<SecretServiceTokenStore>(
                      configuration.secretService(),
                      SecretServiceTokenStore::currentDeviceRefreshAccount(),
                      std::make_shared<FakeSecretBackend>(), mainExecutor()))
    { }

    // Without a generation the client is tied to no particular state of the account. With one, it
    // stops sending as soon as the account's generation differs.
    CloudRecordAPI client(std::optional<quint64> generation = std::nullopt)
    {
        return CloudRecordAPI(account, configuration, generation, exchange.exchange());
    }

    // Must stay declared before `account`: C++ initialises members in the order of declaration,
    // and the account controller is built from this configuration.
    DesktopAuthConfiguration configuration;
    AccountController account;
    RecordingExchange exchange;
};

// Runs a call to its end and keeps only what was sent.
template <class T>
void sendOnly(Task<T> call)
{
    // Only CloudRecordFailure is swallowed, so an error of another kind still reaches the test.
    try {
        awaitTask(std::move(call));
    } catch (const CloudRecordFailure &) {
        // the scripted failure reply; only the request matters here
    }
}

// Names are compared without regard to case, as HTTP header names are. nullopt means that the
// header was not sent, which differs from a header sent with an empty value.
std::optional<QByteArray> header(const HttpsRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// The table and the test each call this and their JSON is compared, so it has to yield the same
// content on every call.
CloudContent content()
{
    LessonRecord record = lessonRecord(QStringLiteral("Mechanics"));
    record.status = LessonRecordStatus::completed;
    // The duration and the end time both say sixty seconds. Freezing comes last so that the
    // content reflects all the fields set here.
    record.duration = 60;
    record.endedAt = record.startedAt.addingSeconds(60);
    record.segments = {
        confirmedSegment(QStringLiteral("s"), 0, QStringLiteral("Force"), QStringLiteral("力"))};
    return CloudContent::freeze(record);
}

} // namespace

class CloudRecordAPITest : public QObject
{
    Q_OBJECT
private slots:
    void requestBuilders_data();
    void requestBuilders();
    void replies_data();
    void replies();
    void aBoundClientSendsNothingOnceTheAccountMovedOn();
    void aCloudIdentifierThatIsNoUUIDIsNeverSent();
    void brokerFailuresPassThrough();
};

void CloudRecordAPITest::requestBuilders_data()
{
    // The number picks the case in the switch of requestBuilders(). A row without a matching case
    // sends nothing and fails at the check for one request.
    QTest::addColumn<int>("call");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<std::optional<QByteArray>>("ifMatch");
    QTest::addColumn<std::optional<QByteArray>>("idempotencyKey");
    QTest::addColumn<std::optional<QJsonObject>>("body");

    const QString records = DesktopAuthConfiguration::serviceOrigin() + "/api/v1/records";
    // Typed as the column is, because the table takes the type from the argument and a bare
    // std::nullopt would not match.
    const auto none = std::optional<QByteArray>();
    const auto noBody = std::optional<QJsonObject>();
    // The test function holds the same key as a literal of its own; change both together.
    const QString key = QStringLiteral("5c0e8f9a-3b1d-4e2f-a6c7-d8e9f0a1b2c3");
    const QJsonObject contentJson = content().toJson();

    QTest::newRow("capabilities") << 0 << QByteArray("GET") << records + "/capabilities" << none
                                  << none << noBody;
    QTest::newRow("first page") << 1 << QByteArray("GET") << records << none << none << noBody;
    QTest::newRow("next page") << 2 << QByteArray("GET") << records + "?cursor=p2" << none << none
                               << noBody;
    // The cursor travels as a query item, never in the path; what it may not carry as it is
    // is percent-encoded, so it cannot add an item of its own.
    QTest::newRow("changes") << 3 << QByteArray("GET")
                             << records + "/changes?cursor=c%2F1%26limit%3D5" << none << none
                             << noBody;
    // An upload carries an idempotency key but no If-Match, as there is no earlier revision to
    // name.
    QTest::newRow("upload with a course")
        << 4 << QByteArray("POST") << records << none << std::optional(key.toUtf8())
        << std::optional(QJsonObject{{"originRecordKey", "origin-1"},
                                     {"title", "Mechanics"},
                                     {"content", contentJson},
                                     {"courseId", "course-1"}});
    // No course leaves the key out rather than sending null.
    QTest::newRow("upload without a course")
        << 5 << QByteArray("POST") << records << none << std::optional(key.toUtf8())
        << std::optional(QJsonObject{
               {"originRecordKey", "origin-1"}, {"title", "Mechanics"}, {"content", contentJson}});
    QTest::newRow("one record") << 6 << QByteArray("GET") << records + "/" + cloudId << none << none
                                << noBody;
    // The expected revision travels twice: in quotes as an entity tag in If-Match, and as a plain
    // number in the body. A rename sends no idempotency key.
    QTest::newRow("rename") << 7 << QByteArray("PATCH") << records + "/" + cloudId
                            << std::optional<QByteArray>("\"3\"") << none
                            << std::optional(
                                   QJsonObject{{"title", "Dynamics"}, {"expectedRevision", 3}});
    // A delete names the revision in both places, like a rename, and carries an idempotency key as
    // well.
    QTest::newRow("delete") << 8 << QByteArray("DELETE") << records + "/" + cloudId
                            << std::optional<QByteArray>("\"12\"") << std::optional(key.toUtf8())
                            << std::optional(QJsonObject{{"expectedRevision", 12}});
}

void CloudRecordAPITest::requestBuilders()
{
    QFETCH(int, call);
    QFETCH(QByteArray, method);
    QFETCH(QString, url);
    QFETCH(std::optional<QByteArray>, ifMatch);
    QFETCH(std::optional<QByteArray>, idempotencyKey);
    QFETCH(std::optional<QJsonObject>, body);

    Harness harness;
    // An empty 500 ends these differently typed calls in the same failure, so no matching reply
    // body is needed for each of them.
    harness.exchange.reply(500, QByteArray());
    const CloudRecordAPI client = harness.client();
    const QString key = QStringLiteral("5c0e8f9a-3b1d-4e2f-a6c7-d8e9f0a1b2c3");
    CloudRecordAPI::Upload upload{QStringLiteral("origin-1"), QStringLiteral("Mechanics"),
                                  content(), QStringLiteral("course-1")};
    switch (call) {
    case 0:
        sendOnly(client.capabilities());
        break;
    case 1:
        sendOnly(client.page(std::nullopt));
        break;
    case 2:
        sendOnly(client.page(QStringLiteral("p2")));
        break;
    case 3:
        // The slash, the ampersand and the equals sign must come out as %2F, %26 and %3D.
        sendOnly(client.changes(QStringLiteral("c/1&limit=5")));
        break;
    case 4:
        sendOnly(client.upload(upload, key));
        break;
    case 5:
        // Resetting the optional is what drops "courseId" from the body; the rest of the upload
        // stays as in case 4.
        upload.courseId.reset();
        sendOnly(client.upload(upload, key));
        break;
    case 6:
        sendOnly(client.detail(cloudId));
        break;
    case 7:
        sendOnly(client.rename(cloudId, {QStringLiteral("Dynamics"), 3}));
        break;
    case 8:
        sendOnly(client.remove(cloudId, {12}, key));
        break;
    }

    const QList<HttpsRequest> sent = harness.exchange.requests();
    // Exactly one request also means that the client does not repeat a call after a 500.
    QCOMPARE(sent.size(), 1);
    const HttpsRequest &request = sent.first();
    QCOMPARE(request.method, method);
    // The fully encoded form is compared because other forms of a QUrl can decode characters and
    // hide a missing escape.
    QCOMPARE(request.url.toString(QUrl::FullyEncoded), url);
    QCOMPARE(request.timeout, std::optional(60.0));
    QCOMPARE(header(request, "If-Match"), ifMatch);
    QCOMPARE(header(request, "Idempotency-Key"), idempotencyKey);
    // The body is compared as parsed JSON, so the order of its members does not matter. A call
    // without a body must send neither content nor a Content-Type.
    if (body) {
        QCOMPARE(header(request, "Content-Type"), std::optional<QByteArray>("application/json"));
        QCOMPARE(QJsonDocument::fromJson(request.body).object(), *body);
    } else {
        QCOMPARE(header(request, "Content-Type"), std::nullopt);
        QVERIFY(request.body.isEmpty());
    }
}

void CloudRecordAPITest::replies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The failure code, or empty for the JSON reader's error, or "-" for a result.
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<CloudRecordMetadata>>("current");

    const auto none = std::optional<CloudRecordMetadata>();
    QTest::newRow("ready") << 200 << envelope(metadata().toJson()) << "-" << none;
    // The failure carries the record from "current", here at revision 4 while the call expected 3,
    // so a caller can see what it collided with.
    QTest::newRow("revision conflict")
        << 409
        << StrictJson::write(
               QJsonObject{{"code", "REVISION_CONFLICT"}, {"current", metadata(4).toJson()}})
        << "REVISION_CONFLICT" << std::optional(metadata(4));
    QTest::newRow("deleted") << 410 << QByteArray(R"({"code":"RECORD_DELETED"})")
                             << "RECORD_DELETED" << none;
    // A failure status whose body yields no code falls back to RECORDS_UNAVAILABLE, whether the
    // body is a page, empty or JSON without "code".
    QTest::newRow("500 with a page")
        << 500 << QByteArray("<html>busy</html>") << "RECORDS_UNAVAILABLE" << none;
    QTest::newRow("404 without a body") << 404 << QByteArray() << "RECORDS_UNAVAILABLE" << none;
    QTest::newRow("failure without a code")
        << 400 << QByteArray(R"({"message":"no"})") << "RECORDS_UNAVAILABLE" << none;
    // The data reads well here, but the envelope's status turns a 200 into a failure.
    QTest::newRow("envelope not ready")
        << 200 << envelope(metadata().toJson(), "pending") << "RECORDS_UNAVAILABLE" << none;
    // A successful reply that does not read is the reader's error, whatever its status says.
    QTest::newRow("data does not read")
        << 200 << envelope(QJsonObject{{"title", 1}}, "pending") << QString() << none;
    // An empty body is not JSON, so under a success status it is the reader's error, while the
    // same empty body under 404 gives a failure code.
    QTest::newRow("200 without a body") << 200 << QByteArray() << QString() << none;
    QTest::newRow("204 without a body") << 204 << QByteArray() << QString() << none;
}

void CloudRecordAPITest::replies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(std::optional<CloudRecordMetadata>, current);

    Harness harness;
    harness.exchange.reply(status, body);
    const CloudRecordAPI client = harness.client();
    try {
        // The three ways out all check `code`, so a row cannot pass by ending in the wrong one: a
        // result needs "-", a failure its own code and a reader's error an empty text.
        const CloudRecordMetadata renamed =
            awaitTask(client.rename(cloudId, {QStringLiteral("Dynamics"), 3}));
        QCOMPARE(code, QStringLiteral("-"));
        // The result comes from the reply and not from the request: its title is "Mechanics"
        // although "Dynamics" was sent.
        QCOMPARE(renamed, metadata());
    } catch (const CloudRecordFailure &failure) {
        QCOMPARE(failure.code(), code);
        QCOMPARE(failure.current(), current);
    } catch (const StrictJsonError &) {
        QVERIFY(code.isEmpty());
    }
}

void CloudRecordAPITest::aBoundClientSendsNothingOnceTheAccountMovedOn()
{
    Harness harness;
    harness.exchange.reply(200, envelope(metadata().toJson()));
    // Two replies serve three calls: one for the bound client before the change and one for the
    // unbound client after it. The call in between has to end without using one.
    harness.exchange.reply(200, envelope(metadata().toJson()));
    const quint64 generation = harness.account.accountGeneration();
    const CloudRecordAPI bound = harness.client(generation);
    const CloudRecordAPI unbound = harness.client();
    QCOMPARE(awaitTask(bound.rename(cloudId, {QStringLiteral("A"), 3})), metadata());
    QCOMPARE(harness.exchange.requests().size(), 1);

    // Any change of the signed-in account moves its generation on.
    Probe::setGeneration(harness.account, 8);
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             awaitTask(bound.rename(cloudId, {QStringLiteral("B"), 3})));
    // The count has not moved, so the call was cancelled before it reached the exchange and not
    // after a reply.
    QCOMPARE(harness.exchange.requests().size(), 1);
    // An unbound client never compares generations; a client bound anew sends again.
    QCOMPARE(awaitTask(unbound.rename(cloudId, {QStringLiteral("C"), 3})), metadata());
    QCOMPARE(harness.exchange.requests().size(), 2);
    // bound() gives a client for the generation passed to it. Only the stored number is read here;
    // both scripted replies are used up by now.
    QCOMPARE(bound.bound(generation + 1).generation(), std::optional(generation + 1));
}

void CloudRecordAPITest::aCloudIdentifierThatIsNoUUIDIsNeverSent()
{
    Harness harness;
    const CloudRecordAPI client = harness.client();
    // Joined to the records address, "../courses" would climb out of it, "a?b=c" would start a
    // query, and an empty identifier would leave nothing but the trailing slash.
    for (const QString &id : {QStringLiteral("../courses"), QStringLiteral("a?b=c"), QString()}) {
        QVERIFY_THROWS_EXCEPTION(CloudRecordFailure, awaitTask(client.detail(id)));
        QVERIFY_THROWS_EXCEPTION(CloudRecordFailure,
                                 awaitTask(client.remove(id, {1}, QStringLiteral("k"))));
    }
    // No reply was queued either: the failures above come from the client's own check.
    QVERIFY(harness.exchange.requests().isEmpty());
}

void CloudRecordAPITest::brokerFailuresPassThrough()
{
    Harness harness;
    // The error must come out with its own type and not wrapped in a CloudRecordFailure, so that a
    // caller can tell a cancelled call from a failed one.
    harness.exchange.fail(std::make_exception_ptr(CancellationError()));
    QVERIFY_THROWS_EXCEPTION(CancellationError, awaitTask(harness.client().capabilities()));
}

QTEST_GUILESS_MAIN(CloudRecordAPITest)
#include "tst_cloud_record_api.moc"
