// ctest-labels: tls
#include "support/FakeTarvexService.h"
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"
#include "support/TransportActivity.h"

#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthConfiguration.h"
#include "account/DesktopAuthDocument.h"
#include "account/DesktopAuthFailure.h"
#include "support/HttpsFailure.h"
#include "support/HttpsTransport.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QTcpServer>
#include <QTest>

#include <functional>
#include <optional>

using namespace tarvex;

// Makes the reply type known to Qt's meta-type system, through which addColumn<Reply> and QFETCH
// pass the values of the tables below. The macro specialises a Qt template, so it has to stand at
// global scope, ahead of the anonymous namespace.
Q_DECLARE_METATYPE(FakeTarvexService::Reply)

namespace {

using Reply = FakeTarvexService::Reply;

// Both tokens are spelled out again as literal text inside tokenReply. Change them together, or
// expectedTokens() no longer matches what the service sends.
const QString accessToken = QStringLiteral("dBytkGrV7XUM-uB69V58vsaQZE0r9z_pB2iCFRQUiHi");
const QString refreshToken = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
const QString requestId = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");

// Answers both exchange and refresh. The two token expiry times are written differently on purpose
// of coverage: accessExpiresAt ends in "00Z" and refreshExpiresAt in "00.000Z", and both forms
// have to be accepted.
const QByteArray tokenReply = R"({"accessToken":"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",)"
                              R"("refreshToken":"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM",)"
                              R"("accessExpiresAt":"2030-01-01T12:15:00Z",)"
                              R"("refreshExpiresAt":"2030-02-01T12:00:00.000Z",)"
                              R"("sessionId":"session_1-a","activationRequired":true,)"
                              R"("activationExpiresAt":"2030-01-01T12:10:00Z"})";
const QByteArray activationReply = R"({"status":"pending",)"
                                   R"("activationExpiresAt":"2030-01-01T12:10:00Z"})";
const QByteArray meReply =
    R"({"user":{"id":"user-1","name":"Ada"},)"
    R"("device":{"id":"session_1-a","deviceId":"device-1","createdAt":"2030-01-01T12:00:00Z",)"
    R"("lastSeenAt":"2030-01-01T12:00:00Z","expiresAt":"2030-02-01T12:00:00Z",)"
    R"("status":"active"},"membership":{"status":"unavailable"}})";

// The times are compared as text, so "2030-02-01T12:00:00.000Z" must come out with its
// milliseconds. A parser that normalised the times would fail here even though the instant is the
// same.
DesktopTokenResult expectedTokens()
{
    return DesktopTokenResult{accessToken,
                              refreshToken,
                              QStringLiteral("2030-01-01T12:15:00Z"),
                              QStringLiteral("2030-02-01T12:00:00.000Z"),
                              QStringLiteral("session_1-a"),
                              true,
                              QStringLiteral("2030-01-01T12:10:00Z")};
}

// `bytes` of JSON text: `document` followed by spaces.
QByteArray padded(QByteArray document, qsizetype bytes)
{
    // `bytes` must not be smaller than the document. White space after a JSON value is legal, so
    // the padding changes the length and nothing else: {"status":"cancelled"} has 22 bytes, and
    // padding it to 65536 adds 65514 spaces.
    return document + QByteArray(bytes - document.size(), ' ');
}

// How a job ended: "ok", the failure's description ("server(AUTH_REQUIRED, 401)",
// "malformedResponse"), or "https:" and the transport's case for a failure passed on unchanged.
template <class T>
QString outcomeOf(const JobHandle<T> &job)
{
    // The value itself is dropped; only the way the job ended counts. An exception of a type other
    // than the two caught here passes through to the caller, so an unexpected kind of failure is
    // not turned into an outcome.
    try {
        jobResult(finished(job));
    } catch (const DesktopAuthFailure &failure) {
        return failure.description();
    } catch (const HttpsFailure &failure) {
        // The case is written as its number. A row that expects one builds its text from the
        // enumerator in the same way, so reordering the enumeration does not break the table.
        return QStringLiteral("https:%1").arg(int(failure.value()));
    }
    return QStringLiteral("ok");
}

// Lets the network and the main thread run for a fixed time, for checks that nothing happens
// meanwhile; what must happen is waited for until it does, with a bound.
void settle()
{
    // These are real milliseconds, during which the event loop runs. A ManualClock does not move
    // with them, so a timeout under test cannot fire merely because of this wait.
    QTest::qWait(300);
}

// A client of the fake service, over a transport that admits exactly it and trusts exactly the
// test authority, on a manual clock.
struct Client
{
    // An empty origin means the service's own. The parameter hides the member of the same name,
    // and it may be the empty one, so the later initialisers read this->origin, which already
    // holds the chosen value.
    explicit Client(
        const FakeTarvexService &service, QString origin = {},
        QSslConfiguration tls = TestCertificateAuthority::shared().clientConfiguration())
        : origin(origin.isEmpty() ? service.origin() : origin),
          transport(clock, {this->origin}, std::move(tls)),
          api(*DesktopAuthConfiguration::forOrigin(this->origin, {this->origin}), transport)
    { }

    // Starts the call on the main executor and returns its job at once, so a test can move the
    // clock while the call is under way. The job uses this client's api through `this`, so the
    // client has to outlive it.
    template <class Make>
    auto run(Make make)
    {
        return spawn(mainExecutor(), [this, make]() { return make(api); });
    }

    // Members are initialised in the order they are declared here, whatever the constructor's list
    // says. The transport needs the origin and the clock, and the api needs the transport, so this
    // order must be kept; destruction then runs the other way round.
    QString origin;
    ManualClock clock;
    HttpsTransport transport;
    DesktopAuthAPI api;
};

// One sign-in operation as the tables name it: its method, its path ending, and a call of it
// whose result is dropped.
struct Operation
{
    // The method and ending tell a test which request to script, and `call` makes the client send
    // it. They have to agree, or the request meets no scripted answer.
    QByteArray method;
    QString ending;
    std::function<Task<void>(DesktopAuthAPI &)> call;
};

// Gives operations with different result types the one signature that Operation::call holds. The
// task is taken by value so that it lives in this coroutine's frame while awaited, and a failure
// inside it still reaches the awaiting job.
template <class T>
Task<void> dropping(Task<T> task)
{
    co_await std::move(task);
}

// Turns a name from the tables into a call with fixed valid input, so that the outcome depends on
// the scripted reply alone. Calls that yield a document go through dropping(); cancel and logout
// already fit Task<void>.
Operation operation(const QString &name)
{
    if (name == "start")
        return {"POST", name, [](DesktopAuthAPI &api) {
                    return dropping(api.start(DesktopStartInput{"tarvex-macos", "x://auth/callback",
                                                                refreshToken, accessToken}));
                }};
    if (name == "exchange")
        return {"POST", name, [](DesktopAuthAPI &api) {
                    return dropping(api.exchange(
                        DesktopExchangeInput{requestId, "tarvex-macos", "x://auth/callback",
                                             accessToken, refreshToken, accessToken}));
                }};
    if (name == "refresh")
        return {"POST", name, [](DesktopAuthAPI &api) {
                    return dropping(api.refresh(DesktopRefreshInput{refreshToken}));
                }};
    if (name == "cancel")
        return {"POST", name, [](DesktopAuthAPI &api) {
                    return api.cancel(DesktopCancelInput{requestId, "tarvex-macos", accessToken});
                }};
    if (name == "logout")
        return {"POST", name, [](DesktopAuthAPI &api) { return api.logout(refreshToken); }};
    if (name == "activation")
        return {"GET", name,
                [](DesktopAuthAPI &api) { return dropping(api.activation(accessToken, false)); }};
    // The flag is what separates this from "activation": false reads the state with a GET, true
    // asks for the activation with a POST to another path.
    if (name == "activate")
        return {"POST", name,
                [](DesktopAuthAPI &api) { return dropping(api.activation(accessToken, true)); }};
    // This is the fall-through, so a name not matched above also gives the "me" operation. A new
    // operation needs its own branch before this line as well as an entry in operationNames.
    return {"GET", "me", [](DesktopAuthAPI &api) { return dropping(api.me(accessToken)); }};
}

const QStringList operationNames{"start",  "exchange",   "refresh",  "cancel",
                                 "logout", "activation", "activate", "me"};

} // namespace

// Each test builds its own service and client, so nothing carries over from one test or row to the
// next. QTest calls a slot ending in _data first and then runs the slot of the same name once for
// each row. The service is declared before its clients and is therefore destroyed after them.
class DesktopAuthAPITest : public QObject
{
    Q_OBJECT
private slots:
    void postsDocuments();
    void statusWords_data();
    void statusWords();
    void bearerRequests();
    void serviceFailures_data();
    void serviceFailures();
    void replyChecks_data();
    void replyChecks();
    void requestBodyLimit();
    void oversizeReplyIsNotReadToItsEnd();
    void idleTimeout();
    void wholeExchangeTimeout();
    void transportFailures();
    void authenticated_data();
    void authenticated();
};

void DesktopAuthAPITest::postsDocuments()
{
    FakeTarvexService service;
    const QString authorizationUrl = service.origin() + "/en/desktop-login?request=" + requestId;
    service.script("POST", service.signInPath("start"),
                   Reply::json(200, R"({"requestId":")" + requestId.toUtf8() +
                                        R"(","authorizationUrl":")" + authorizationUrl.toUtf8() +
                                        R"(","expiresAt":"2030-01-01T12:10:00Z"})"));
    service.script("POST", service.signInPath("exchange"), Reply::json(200, tokenReply));
    service.script("POST", service.signInPath("refresh"), Reply::json(200, tokenReply));
    Client client(service);

    // The last three fields are given here, while operation("start") leaves them at their
    // defaults. The body check below therefore covers values chosen by the caller.
    const DesktopStartInput start{"tarvex-macos", "x://auth/callback", refreshToken, accessToken,
                                  "S256",         "Tarvex Linux",      "zh"};
    // Each job is waited for before the next one starts. That fixes the order of arrival, which
    // the indexed comparison of the received requests relies on.
    const DesktopStartResult started =
        jobResult(finished(client.run([start](DesktopAuthAPI &api) { return api.start(start); })));
    // The outer parentheses keep the commas inside the braces from being taken as separators
    // between the macro's arguments.
    QCOMPARE(started, (DesktopStartResult{requestId, authorizationUrl, "2030-01-01T12:10:00Z"}));

    const DesktopExchangeInput exchange{requestId,   "tarvex-macos", "x://auth/callback",
                                        accessToken, refreshToken,   accessToken};
    QVERIFY(jobResult(finished(client.run([exchange](DesktopAuthAPI &api) {
                return api.exchange(exchange);
            }))) == expectedTokens());
    const DesktopRefreshInput refresh{refreshToken};
    QVERIFY(jobResult(finished(client.run([refresh](DesktopAuthAPI &api) {
                return api.refresh(refresh);
            }))) == expectedTokens());

    const QList<FakeTarvexService::Request> received = service.requests();
    QCOMPARE(received.size(), 3);
    // The expected bodies come from the same writer the client is meant to use. This shows that
    // the written document is sent byte for byte, not what the writer itself produces.
    const QList<QByteArray> bodies{DesktopAuthDocument::write(start),
                                   DesktopAuthDocument::write(exchange),
                                   DesktopAuthDocument::write(refresh)};
    const QStringList endings{"start", "exchange", "refresh"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(received[i].method, QByteArray("POST"));
        QCOMPARE(received[i].path, service.signInPath(endings[i]));
        QCOMPARE(received[i].header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(received[i].header("Accept"), QByteArray("application/json"));
        // nullopt means the header is absent, not empty: these three operations carry their
        // secrets in the body and send no bearer token.
        QCOMPARE(received[i].header("Authorization"), std::nullopt);
        QCOMPARE(received[i].body, bodies[i]);
    }
}

void DesktopAuthAPITest::statusWords_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<QString>("outcome");

    // The word is matched exactly and per operation. A different case, the other spelling, or the
    // word that belongs to the other operation is refused even though the reply is a 200 with
    // well-formed JSON.
    QTest::newRow("cancel, cancelled") << "cancel" << QByteArray("cancelled") << "ok";
    QTest::newRow("cancel, Cancelled")
        << "cancel" << QByteArray("Cancelled") << "malformedResponse";
    QTest::newRow("cancel, canceled") << "cancel" << QByteArray("canceled") << "malformedResponse";
    QTest::newRow("cancel, revoked") << "cancel" << QByteArray("revoked") << "malformedResponse";
    QTest::newRow("logout, revoked") << "logout" << QByteArray("revoked") << "ok";
    QTest::newRow("logout, cancelled")
        << "logout" << QByteArray("cancelled") << "malformedResponse";
    QTest::newRow("logout, empty") << "logout" << QByteArray("") << "malformedResponse";
}

void DesktopAuthAPITest::statusWords()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, word);
    QFETCH(QString, outcome);
    FakeTarvexService service;
    service.script("POST", service.signInPath(name),
                   Reply::json(200, R"({"status":")" + word + R"("})"));
    Client client(service);

    QCOMPARE(outcomeOf(client.run(operation(name).call)), outcome);

    const FakeTarvexService::Request received = service.requests().constFirst();
    // Logout sends the same document as refresh, with the refresh token as its one member, so the
    // refresh writer supplies the expected bytes for it.
    const QByteArray body =
        name == "cancel"
            ? DesktopAuthDocument::write(DesktopCancelInput{requestId, "tarvex-macos", accessToken})
            : DesktopAuthDocument::write(DesktopRefreshInput{refreshToken});
    QCOMPARE(received.body, body);
}

void DesktopAuthAPITest::bearerRequests()
{
    FakeTarvexService service;
    service.script("GET", service.signInPath("activation"), Reply::json(200, activationReply));
    service.script("POST", service.signInPath("activate"), Reply::json(200, activationReply));
    service.script("GET", service.signInPath("me"), Reply::json(200, meReply));
    Client client(service);

    const DesktopActivationResult pending{"pending", "2030-01-01T12:10:00Z"};
    QCOMPARE(jobResult(finished(client.run(
                 [](DesktopAuthAPI &api) { return api.activation(accessToken, false); }))),
             pending);
    QCOMPARE(jobResult(finished(client.run(
                 [](DesktopAuthAPI &api) { return api.activation(accessToken, true); }))),
             pending);
    const DesktopMeResult me =
        jobResult(finished(client.run([](DesktopAuthAPI &api) { return api.me(accessToken); })));
    QCOMPARE(me.user.id, QStringLiteral("user-1"));
    QCOMPARE(me.device.id, QStringLiteral("session_1-a"));
    QCOMPARE(me.membership.status, QStringLiteral("unavailable"));

    const QList<FakeTarvexService::Request> received = service.requests();
    QCOMPARE(received.size(), 3);
    for (const FakeTarvexService::Request &request : received) {
        QCOMPARE(request.header("Authorization"), "Bearer " + accessToken.toUtf8());
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
    }
    QCOMPARE(received[0].method, QByteArray("GET"));
    // The GET has no body, while the POST to "activate" sends an empty JSON object with its
    // content type. Both get the same reply, so only the request tells the two calls apart.
    QCOMPARE(received[0].body, QByteArray());
    QCOMPARE(received[1].method, QByteArray("POST"));
    QCOMPARE(received[1].path, service.signInPath("activate"));
    QCOMPARE(received[1].header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(received[1].body, QByteArray("{}"));
    QCOMPARE(received[2].method, QByteArray("GET"));
    QCOMPARE(received[2].path, service.signInPath("me"));
}

void DesktopAuthAPITest::serviceFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("outcome");

    // Eight operations with three replies each give 24 rows. They hold all operations to the same
    // rules: a readable code is passed on with its status, an error status whose JSON cannot be
    // read becomes AUTH_UNAVAILABLE with the status kept, and a 200 with the wrong members is
    // malformedResponse.
    for (const QString &name : operationNames) {
        const QByteArray row = name.toUtf8();
        QTest::newRow(row + ", coded") << name << Reply::json(401, R"({"error":"AUTH_REQUIRED"})")
                                       << "server(AUTH_REQUIRED, 401)";
        QTest::newRow(row + ", unreadable")
            << name << Reply::json(502, "<html>") << "server(AUTH_UNAVAILABLE, 502)";
        QTest::newRow(row + ", not the document")
            << name << Reply::json(200, R"({"unexpected":1})") << "malformedResponse";
    }
}

void DesktopAuthAPITest::serviceFailures()
{
    QFETCH(QString, name);
    QFETCH(Reply, answer);
    QFETCH(QString, outcome);
    FakeTarvexService service;
    const Operation called = operation(name);
    service.script(called.method, service.signInPath(called.ending), answer);
    Client client(service);

    QCOMPARE(outcomeOf(client.run(called.call)), outcome);
    // One request means that an error reply, even a 401 or a 502, is reported at once: the client
    // neither repeats the call nor refreshes the token by itself.
    QCOMPARE(service.requests().size(), 1);
}

void DesktopAuthAPITest::replyChecks_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("outcome");

    const QByteArray status = R"({"status":"cancelled"})";
    QTest::newRow("429 JSON with a character set")
        << Reply::typed(429, "application/json; charset=utf-8", R"({"error":"AUTH_RATE_LIMITED"})")
        << "server(AUTH_RATE_LIMITED, 429)";
    QTest::newRow("503 without error member")
        << Reply::json(503, R"({"message":"down"})") << "server(AUTH_UNAVAILABLE, 503)";
    QTest::newRow("error member not text")
        << Reply::json(400, R"({"error":7})") << "server(AUTH_UNAVAILABLE, 400)";
    // The label decides before the status does. The same kind of page labelled as JSON, as in the
    // "unreadable" rows of serviceFailures, gives AUTH_UNAVAILABLE with its status, while
    // text/html gives malformedResponse and the 500 is lost.
    QTest::newRow("500 web page") << Reply::typed(500, "text/html", "<h1>down</h1>")
                                  << "malformedResponse";
    QTest::newRow("JSON in capitals") << Reply::typed(200, "APPLICATION/JSON", status) << "ok";
    QTest::newRow("JSON labelled as text")
        << Reply::typed(200, "text/plain", status) << "malformedResponse";
    QTest::newRow("no content type") << Reply::typed(200, "", status) << "malformedResponse";
    QTest::newRow("malformed body") << Reply::json(200, R"({"status":)") << "malformedResponse";
    QTest::newRow("array body") << Reply::json(200, "[]") << "malformedResponse";
    // A redirect is judged like any other reply that is not a success: by its content type first,
    // then by its error member. So the web page is malformedResponse and the JSON one yields its
    // own code with status 307.
    Reply redirectPage = Reply::typed(302, "text/html", "<a href=/x>moved</a>");
    redirectPage.headers.emplaceBack("Location", "/x");
    QTest::newRow("302 web page, not followed") << redirectPage << "malformedResponse";
    Reply redirectJson = Reply::json(307, R"({"error":"MOVED"})");
    redirectJson.headers.emplaceBack("Location", "/x");
    QTest::newRow("307 JSON, not followed") << redirectJson << "server(MOVED, 307)";
    // The limit is inclusive. Both bodies hold the same valid document and differ by one space, so
    // only the size can explain the different outcomes.
    QTest::newRow("exactly 65536 bytes") << Reply::json(200, padded(status, 65536)) << "ok";
    QTest::newRow("65537 bytes") << Reply::json(200, padded(status, 65537)) << "malformedResponse";
}

void DesktopAuthAPITest::replyChecks()
{
    QFETCH(Reply, answer);
    QFETCH(QString, outcome);
    FakeTarvexService service;
    service.script("POST", service.signInPath("cancel"), answer);
    // Gives the redirect rows a target that answers. A client that followed Location would then
    // show up as a second request in the count below.
    service.script("GET", "/x", Reply::json(200, "{}"));
    Client client(service);

    QCOMPARE(outcomeOf(client.run(operation("cancel").call)), outcome);
    QCOMPARE(service.requests().size(), 1);
}

void DesktopAuthAPITest::requestBodyLimit()
{
    FakeTarvexService service;
    service.script("POST", service.signInPath("refresh"), Reply::json(200, tokenReply));
    Client client(service);
    // {"refreshToken":"…"} has 19 bytes around the token.
    const DesktopRefreshInput largest{QString(4096 - 19, 'a')};
    // One character more than the largest: 4078 letters plus 19 bytes make 4097, against 4077 plus
    // 19 for 4096. The letters are ASCII, so each takes one byte in the body.
    const DesktopRefreshInput tooLarge{QString(4097 - 19, 'a')};
    QCOMPARE(DesktopAuthDocument::write(largest).size(), 4096);

    QCOMPARE(
        outcomeOf(client.run([tooLarge](DesktopAuthAPI &api) { return api.refresh(tooLarge); })),
        "malformedResponse");
    // That no request arrives cannot be waited for, so the service is given time to receive one
    // before the count is taken.
    settle();
    QCOMPARE(service.requests().size(), 0);

    // The same client then sends a body of exactly 4096 bytes, which shows that the limit is
    // inclusive and that the refused call left the client usable.
    QCOMPARE(outcomeOf(client.run([largest](DesktopAuthAPI &api) { return api.refresh(largest); })),
             "ok");
    QCOMPARE(service.requests().constFirst().body.size(), 4096);
}

void DesktopAuthAPITest::oversizeReplyIsNotReadToItsEnd()
{
    FakeTarvexService service;
    // A megabyte announced, one byte past the limit sent, then silence: with the clock standing
    // still, only a client that stops at the limit finishes.
    Reply huge = Reply::json(200, QByteArray(65537, ' '));
    // 1048576 bytes are announced and 65537 sent, so 983039 never come. A client waiting for the
    // announced length would hang here, since no timeout can end the exchange on a clock that is
    // not advanced.
    huge.declaredLength = 1 << 20;
    service.script("GET", service.signInPath("me"), huge);
    service.script("GET", "/api/v1/records", huge);
    Client client(service);

    QCOMPARE(outcomeOf(client.run(operation("me").call)), "malformedResponse");
    HttpsRequest records;
    records.url = service.url("/api/v1/records");
    QCOMPARE(outcomeOf(
                 client.run([records](DesktopAuthAPI &api) { return api.authenticated(records); })),
             "malformedResponse");
}

void DesktopAuthAPITest::idleTimeout()
{
    FakeTarvexService service;
    service.script("POST", service.signInPath("refresh"), Reply::hold());
    Client client(service);

    const auto job = client.run(operation("refresh").call);
    // The clock may move only once the request has reached the service. Otherwise the time could
    // pass before the exchange is waiting for its reply, and the test would measure something
    // else.
    QTRY_COMPARE(service.held().size(), 1);
    client.clock.advance(14.9);
    settle();
    QVERIFY(!job.isFinished());
    // The total is now 15.1 seconds without a byte, after 14.9 seconds had left the job running,
    // which puts the idle limit between the two. The request had already arrived, hence
    // "transport" and not "transportBeforeSubmission".
    client.clock.advance(0.2);

    QCOMPARE(outcomeOf(job), "transport");
}

void DesktopAuthAPITest::wholeExchangeTimeout()
{
    FakeTarvexService service;
    Reply trickle = Reply::json(200, "{");
    // One byte of an announced 1000 leaves the reply open, so the test can add further bytes
    // through held().
    trickle.declaredLength = 1000;
    service.script("POST", service.signInPath("refresh"), trickle);
    Client client(service);

    const auto job = client.run(operation("refresh").call);
    QTRY_COMPARE(service.held().size(), 1);
    QVERIFY(waitForActivity(client.transport, 0));
    // A byte every 10 seconds keeps the exchange from going idle, not from running too long.
    client.clock.advance(10);
    // The count is taken before the byte is written, so its arrival cannot be missed. The clock
    // must wait for that arrival: if it moved first, the idle time would still run from the first
    // byte and pass 15 seconds on its own.
    const quint64 seen = client.transport.activityCount();
    service.held().constFirst().write(" ");
    QVERIFY(waitForActivity(client.transport, seen));
    client.clock.advance(9.9);
    settle();
    QVERIFY(!job.isFinished());
    // Now 10 + 9.9 + 0.2 = 20.1 seconds have passed in all but only 10.1 since the last byte. The
    // idle limit is not reached, so it is the limit on the whole exchange, between 19.9 and 20.1
    // seconds, that ends the job.
    client.clock.advance(0.2);

    QCOMPARE(outcomeOf(job), "transport");
}

void DesktopAuthAPITest::transportFailures()
{
    FakeTarvexService service;
    // Qt sends a request again, on a new connection, when the server closes one without
    // answering; every attempt is closed.
    service.script("POST", service.signInPath("refresh"), QList<Reply>(5, Reply::close()));

    // Refused by a certificate the client does not trust: the service never saw the request.
    Client untrusting(service, {}, QSslConfiguration::defaultConfiguration());
    QCOMPARE(outcomeOf(untrusting.run(operation("refresh").call)), "transportBeforeSubmission");
    QCOMPARE(service.requests().size(), 0);

    // Nothing listens on a port just given up: the connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // The port is read before close(), because a server that no longer listens reports port 0.
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Client unreachable(service, nowhere);
    QCOMPARE(outcomeOf(unreachable.run(operation("refresh").call)), "transportBeforeSubmission");

    // Closed after the request arrived: it may have taken effect.
    Client client(service);
    QCOMPARE(outcomeOf(client.run(operation("refresh").call)), "transport");
    // Checked for at least one request and not for an exact number, since Qt's own repeats decide
    // how many arrive.
    QVERIFY(!service.requests().isEmpty());
}

void DesktopAuthAPITest::authenticated_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("status");

    // Unlike the sign-in operations, authenticated() hands an error status back as a reply and
    // leaves its meaning to the caller. It still refuses a wrong content type or an oversize body.
    QTest::newRow("404 JSON is a reply")
        << Reply::json(404, R"({"error":"NOT_FOUND"})") << "ok" << 404;
    Reply redirect = Reply::json(302, R"({"error":"MOVED"})");
    redirect.headers.emplaceBack("Location", "/elsewhere");
    QTest::newRow("302 JSON is a reply, not followed") << redirect << "ok" << 302;
    // A 204 or 304 has no body by definition, so it has nothing to label.
    QTest::newRow("204 without content type") << Reply::typed(204, "", "") << "ok" << 204;
    QTest::newRow("304 without content type") << Reply::typed(304, "", "") << "ok" << 304;
    QTest::newRow("200 web page") << Reply::typed(200, "text/html", "<p>") << "malformedResponse"
                                  << 0;
    QTest::newRow("65537 bytes") << Reply::json(200, padded("{}", 65537)) << "malformedResponse"
                                 << 0;
    // A connection failure reaches the caller as the transport's own HttpsFailure, where a sign-in
    // operation would report a DesktopAuthFailure. A status of 0 in this table means that no reply
    // is expected, so none is examined.
    QTest::newRow("closed: the transport's own failure")
        << Reply::close() << QStringLiteral("https:%1").arg(int(HttpsFailure::transport)) << 0;
}

void DesktopAuthAPITest::authenticated()
{
    QFETCH(Reply, answer);
    QFETCH(QString, outcome);
    QFETCH(int, status);
    FakeTarvexService service;
    // Several copies are scripted because the closed row can bring repeated requests, as in
    // transportFailures; the other rows need one.
    service.script("PATCH", "/api/v1/records/r-1", QList<Reply>(3, answer));
    service.script("GET", "/elsewhere", Reply::json(200, "{}"));
    Client client(service);
    HttpsRequest request;
    request.method = "PATCH";
    request.url = service.url("/api/v1/records/r-1");
    request.headers = {{"Authorization", "Bearer " + accessToken.toUtf8()},
                       {"Content-Type", "application/json"}};
    request.body = R"({"title":"t"})";
    // No limit of the caller's own: the reply is held to the default 65536 bytes.
    request.replyLimit = 0;

    const auto job =
        client.run([request](DesktopAuthAPI &api) { return api.authenticated(request); });

    QCOMPARE(outcomeOf(job), outcome);
    if (status != 0) {
        // The job has already ended in outcomeOf() above, so its stored result can be read a
        // second time here without sending anything.
        const HttpsReply reply = jobResult(job);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, answer.body);
    }
    const FakeTarvexService::Request received = service.requests().constFirst();
    QCOMPARE(received.body, request.body);
    QCOMPARE(received.header("Authorization"), "Bearer " + accessToken.toUtf8());
    // Sent as the caller built it: nothing added.
    QCOMPARE(received.header("Accept"), std::nullopt);
    QVERIFY(service.requests("GET", "/elsewhere").isEmpty());
}

// Runs the tests under a QCoreApplication: the network and qWait() get their event loop, and no
// display is needed.
QTEST_GUILESS_MAIN(DesktopAuthAPITest)
#include "tst_desktop_auth_api.moc"
