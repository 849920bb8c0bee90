// ctest-labels: tls
#include "support/FakeTarvexService.h"
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"
#include "support/TransportActivity.h"

#include "support/HttpsFailure.h"
#include "support/HttpsTransport.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QTcpServer>
#include <QTest>

#include <optional>

using namespace tarvex;

// The data tables below keep cells of these two types. QTest::addColumn and QFETCH look a cell up
// by its meta type, so each type used as a column has to be known to Qt.
Q_DECLARE_METATYPE(FakeTarvexService::Reply)
Q_DECLARE_METATYPE(HttpsFailure::Case)

namespace {

using Reply = FakeTarvexService::Reply;

// Lets the network and the main executor run until `job` has finished; a job that never finishes
// fails the test in jobResult().
// The failure an exchange ended with, or none when it gave a reply.
std::optional<HttpsFailure> failureOf(const JobHandle<HttpsReply> &job)
{
    // jobResult() rethrows what the job ended with. Only HttpsFailure is caught here: another
    // exception, such as CancellationError, goes on to the caller and is not mistaken for a
    // network failure.
    try {
        jobResult(finished(job));
    } catch (const HttpsFailure &failure) {
        return failure;
    }
    // An exchange that succeeds gives an empty optional, which compares unequal to every
    // HttpsFailure, so a test expecting a failure does not pass on a reply.
    return std::nullopt;
}

// Lets the network and the main thread run for a fixed time, for checks that nothing happens
// meanwhile; what must happen is waited for until it does, with a bound.
void settle()
{
    // This is 300 ms of real time. The clients run on a ManualClock, which moves only through
    // advance(), so waiting here cannot itself bring on a transport time-out; it only lets work
    // that is already due run.
    QTest::qWait(300);
}

// A transport on a manual clock that admits exactly the fake service and trusts exactly the test
// authority.
struct Client
{
    // The allowed origin includes the port the fake service got, so the client is tied to this one
    // service. Passing another `tls` changes whom the client trusts without changing which
    // addresses it admits.
    explicit Client(
        const FakeTarvexService &service,
        QSslConfiguration tls = TestCertificateAuthority::shared().clientConfiguration())
        : transport(clock, {service.origin()}, std::move(tls))
    { }

    JobHandle<HttpsReply> send(HttpsRequest request)
    {
        // `request` is captured by value, so the caller may change or drop its own copy once
        // send() returns. `this` is captured as a pointer, so the Client has to outlive the job.
        return spawn(mainExecutor(), [this, request]() -> Task<HttpsReply> {
            co_return co_await transport.send(request);
        });
    }

    // The clock must stay declared before the transport. Members are built in declaration order
    // and destroyed in reverse, so the clock already exists when the transport's constructor is
    // handed it and is still there when the transport goes.
    ManualClock clock;
    HttpsTransport transport;
};

// Leaves method, headers, body and time-out at their defaults; tests that need others set them on
// the result. `replyLimit` counts body bytes.
HttpsRequest get(const QUrl &url, qint64 replyLimit = 65536)
{
    HttpsRequest request;
    request.url = url;
    request.replyLimit = replyLimit;
    return request;
}

} // namespace

// Tests that talk to a server create their own fake service and client as locals, so scripted
// answers, recorded requests and clock time do not pass from one test to the next. Tests of time
// limits follow one pattern: wait until the exchange has reached a known point, advance the clock
// to just short of the limit, check that the job still runs, then step over the limit.
class HttpsTransportTest : public QObject
{
    Q_OBJECT
private slots:
    void exchangesRequestAndReply();
    void statusesAreReplies_data();
    void statusesAreReplies();
    void replyLimit_data();
    void replyLimit();
    void oversizeReplyIsNotReadToItsEnd();
    void idleTimeout();
    void wholeExchangeTimeout();
    void requestTimeout();
    void bodyReceiverTakesALongBodyAsItMoves();
    void cookiesAreNeitherKeptNorSent();
    void refusedAddresses_data();
    void refusedAddresses();
    void admitsServiceAddresses();
    void failuresBeforeSubmission();
    void failuresAfterSubmission_data();
    void failuresAfterSubmission();
    void networkErrors_data();
    void networkErrors();
    void cancellingAbortsTheExchange();
};

void HttpsTransportTest::exchangesRequestAndReply()
{
    FakeTarvexService service;
    Reply created = Reply::json(201, R"({"ok":true})");
    created.headers.emplaceBack("X-Trace", "t-1");
    service.script("POST", "/api/v1/things", created);
    Client client(service);

    HttpsRequest request = get(service.url("/api/v1/things"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"Authorization", "Bearer abc"}};
    request.body = R"({"name":"x"})";
    const HttpsReply reply = jobResult(finished(client.send(request)));

    QCOMPARE(reply.status, 201);
    QCOMPARE(reply.body, QByteArray(R"({"ok":true})"));
    // The names are asked for in a different case from the one they were sent in, since HTTP
    // header names ignore case. A header that is absent gives nullopt, which callers can tell from
    // one with an empty value.
    QCOMPARE(reply.header("content-type"), QByteArray("application/json"));
    QCOMPARE(reply.header("X-TRACE"), QByteArray("t-1"));
    QCOMPARE(reply.header("X-Missing"), std::nullopt);
    QCOMPARE(reply.url, request.url);

    // Exactly one request also shows that the exchange was not repeated, which matters for a POST.
    QCOMPARE(service.requests().size(), 1);
    const FakeTarvexService::Request received = service.requests().constFirst();
    QCOMPARE(received.method, QByteArray("POST"));
    QCOMPARE(received.path, QStringLiteral("/api/v1/things"));
    QCOMPARE(received.body, request.body);
    QCOMPARE(received.header("Authorization"), QByteArray("Bearer abc"));
    QCOMPARE(received.header("Content-Type"), QByteArray("application/json"));
}

// An HTTP status, even an error, is an answer from the service and not an HttpsFailure. The rows
// also carry bodies that are HTML or empty, so the transport may not depend on JSON.
void HttpsTransportTest::statusesAreReplies_data()
{
    QTest::addColumn<Reply>("answer");

    Reply redirect = Reply::typed(302, "text/html", "<p>moved</p>");
    redirect.headers.emplaceBack("Location", "/elsewhere");
    QTest::newRow("302 redirect, not followed") << redirect;
    QTest::newRow("400") << Reply::json(400, R"({"error":"BAD"})");
    // The challenge must not set off a second request or turn the answer into an error: the caller
    // gets the 401 and its body as they came.
    Reply unauthorized = Reply::json(401, R"({"error":"AUTH_REQUIRED"})");
    unauthorized.headers.emplaceBack("WWW-Authenticate", "Bearer");
    QTest::newRow("401 with a challenge") << unauthorized;
    QTest::newRow("404") << Reply::json(404, R"({"error":"NOT_FOUND"})");
    QTest::newRow("429") << Reply::json(429, R"({"error":"AUTH_RATE_LIMITED"})");
    QTest::newRow("500 as a web page") << Reply::typed(500, "text/html", "<h1>oops</h1>");
    QTest::newRow("503 without a body") << Reply::json(503, "");
}

void HttpsTransportTest::statusesAreReplies()
{
    QFETCH(Reply, answer);
    FakeTarvexService service;
    service.script("GET", "/status", answer);
    // The target of the redirect row really exists. A transport that followed the redirect would
    // come back with 200, the other address and two recorded requests, so the checks below would
    // each notice it.
    service.script("GET", "/elsewhere", Reply::json(200, "{}"));
    Client client(service);

    const HttpsReply reply = jobResult(finished(client.send(get(service.url("/status")))));

    QCOMPARE(reply.status, answer.status);
    QCOMPARE(reply.body, answer.body);
    QCOMPARE(reply.url, service.url("/status"));
    QCOMPARE(service.requests().size(), 1);
}

// Each limit is tried at its exact size and one byte above, which fixes it as inclusive: 65536
// bytes pass a limit of 65536 and 65537 do not. A limit of 0 still allows an empty body and does
// not mean unlimited.
void HttpsTransportTest::replyLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("empty body, limit 0") << qint64(0) << qint64(0) << true;
    QTest::newRow("one byte, limit 0") << qint64(0) << qint64(1) << false;
    QTest::newRow("exactly 65536") << qint64(65536) << qint64(65536) << true;
    QTest::newRow("65537 over 65536") << qint64(65536) << qint64(65537) << false;
    QTest::newRow("exactly 4096") << qint64(4096) << qint64(4096) << true;
    QTest::newRow("4097 over 4096") << qint64(4096) << qint64(4097) << false;
}

void HttpsTransportTest::replyLimit()
{
    QFETCH(qint64, limit);
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    FakeTarvexService service;
    // The body is a run of x and not valid JSON; only its length matters, as the transport does
    // not look into it.
    service.script("GET", "/big", Reply::json(200, QByteArray(size, 'x')));
    Client client(service);

    const JobHandle<HttpsReply> job = client.send(get(service.url("/big"), limit));

    if (accepted) {
        QCOMPARE(jobResult(finished(job)).body.size(), size);
    } else {
        QCOMPARE(failureOf(job), HttpsFailure(HttpsFailure::replyTooLarge));
    }
}

void HttpsTransportTest::oversizeReplyIsNotReadToItsEnd()
{
    FakeTarvexService service;
    // Announces a megabyte, sends one byte past the limit and then nothing more: only a client
    // that stops at the limit finishes, since the clock never moves.
    Reply huge = Reply::json(200, QByteArray(65537, 'x'));
    // 1 << 20 is 1048576 bytes, so 983039 announced bytes never come. The limit in force is the
    // 65536 that get() sets by default.
    huge.declaredLength = 1 << 20;
    service.script("GET", "/huge", huge);
    Client client(service);

    QCOMPARE(failureOf(client.send(get(service.url("/huge")))),
             HttpsFailure(HttpsFailure::replyTooLarge));
    // The service still lists the exchange as held because its body is incomplete, so the client's
    // failure did not come from the service finishing the reply.
    QCOMPARE(service.held().size(), 1);
}

void HttpsTransportTest::idleTimeout()
{
    FakeTarvexService service;
    service.script("GET", "/held", Reply::hold());
    Client client(service);

    const JobHandle<HttpsReply> job = client.send(get(service.url("/held")));
    // The clock may move only after the request has reached the service. Advancing earlier could
    // use up the time before the exchange had begun to count it.
    QTRY_COMPARE(service.held().size(), 1);
    // Stops 0.1 s short of the limit; the later step of 0.2 s ends 0.1 s past it. The margin on
    // both sides keeps the test away from comparing doubles at the limit itself.
    client.clock.advance(HttpsTransport::idleTimeout - 0.1);
    settle();
    QVERIFY(!job.isFinished());

    client.clock.advance(0.2);
    QCOMPARE(failureOf(job), HttpsFailure(HttpsFailure::transport));
}

void HttpsTransportTest::wholeExchangeTimeout()
{
    FakeTarvexService service;
    Reply partial = Reply::json(200, "0123456789");
    // Ten of 100 announced bytes are sent, so the reply stays open and can be fed through held()
    // later.
    partial.declaredLength = 100;
    service.script("GET", "/slow", partial);
    Client client(service);

    const JobHandle<HttpsReply> job = client.send(get(service.url("/slow")));
    QTRY_COMPARE(service.held().size(), 1);
    // Waits until the transport has taken in the first bytes, so that they count at time 0 and not
    // after the clock has moved to 10.
    QVERIFY(waitForActivity(client.transport, 0));
    client.clock.advance(10);
    // Fresh bytes keep the exchange from going idle at 15 seconds...
    const quint64 seen = client.transport.activityCount();
    // The activity count was read before this write, so the wait below cannot miss the new bytes,
    // however soon they arrive.
    service.held().constFirst().write("abc");
    QVERIFY(waitForActivity(client.transport, seen));
    // The clock now stands 0.1 s short of the whole-exchange limit, while the last bytes came at
    // 10 s. For this to test the right limit, exchangeTimeout has to lie above the 15 s idle limit
    // and below about 25 s; with a longer one the idle limit would end the job first.
    client.clock.advance(HttpsTransport::exchangeTimeout - 10 - 0.1);
    settle();
    QVERIFY(!job.isFinished());

    // ... but not past the limit of the whole exchange.
    client.clock.advance(0.2);
    QCOMPARE(failureOf(job), HttpsFailure(HttpsFailure::transport));
}

void HttpsTransportTest::requestTimeout()
{
    FakeTarvexService service;
    service.script("GET", "/held", Reply::hold());
    Client client(service);
    HttpsRequest request = get(service.url("/held"));
    // Chosen below the 15 s idle limit, so the failure at 11.9 + 0.2 = 12.1 s can only come from
    // the request's own limit.
    request.timeout = 12;

    const JobHandle<HttpsReply> job = client.send(request);
    QTRY_COMPARE(service.held().size(), 1);
    client.clock.advance(11.9);
    settle();
    QVERIFY(!job.isFinished());

    client.clock.advance(0.2);
    QCOMPARE(failureOf(job), HttpsFailure(HttpsFailure::transport));
}

void HttpsTransportTest::bodyReceiverTakesALongBodyAsItMoves()
{
    FakeTarvexService service;
    Reply partial = Reply::typed(200, "application/octet-stream", "0123456789");
    // Ten bytes now and two writes of three later make exactly the 16 announced, which is also the
    // reply limit of the request.
    partial.declaredLength = 16;
    service.script("GET", "/download", partial);
    // A second answer for the same path is served to the second request. It is complete at once
    // and 17 bytes long, one more than the limit.
    service.script("GET", "/download",
                   Reply::typed(200, "application/octet-stream", "0123456789abcdefg"));
    Client client(service);
    QByteArray received;
    HttpsRequest request = get(service.url("/download"), 16);
    // The receiver appends to a local by reference, and the same request is sent twice, so both
    // downloads write into the same buffer.
    request.bodyReceiver = [&received](const QByteArray &piece) { received += piece; };

    const JobHandle<HttpsReply> job = client.send(request);
    QTRY_COMPARE(received, QByteArray("0123456789"));
    // Past the whole-exchange limit, but still moving: the download goes on.
    client.clock.advance(14);
    service.held().constFirst().write("abc");
    // Seeing 13 bytes proves that the transport handled the new piece before the clock moves
    // again. Each step of 14 s stays under the 15 s idle limit, but the two together reach 28 s;
    // without the bytes in between the download would go idle.
    QTRY_COMPARE(received.size(), qsizetype(13));
    client.clock.advance(14);
    settle();
    QVERIFY(!job.isFinished());
    service.held().constFirst().write("def");

    // With a receiver set, the body goes there piece by piece and the reply's own body stays
    // empty.
    QCOMPARE(jobResult(finished(job)).body, QByteArray());
    QCOMPARE(received, QByteArray("0123456789abcdef"));

    // The limit still counts every byte handed over.
    received.clear();
    QCOMPARE(failureOf(client.send(request)), HttpsFailure(HttpsFailure::replyTooLarge));
    // Pieces may have been handed over before the limit was hit, so a receiver can hold a partial
    // body after a failure, but no more than the limit.
    QVERIFY(received.size() <= 16);
}

void HttpsTransportTest::cookiesAreNeitherKeptNorSent()
{
    FakeTarvexService service;
    Reply withCookie = Reply::json(200, "{}");
    // Path and Secure make the cookie valid for the second request too, so a cookie jar that kept
    // it would send it there.
    withCookie.headers.emplaceBack("Set-Cookie", "session=abc; Path=/; Secure");
    service.script("GET", "/first", withCookie);
    service.script("GET", "/second", Reply::json(200, "{}"));
    Client client(service);

    // Both requests go through the same client, and the first is finished before the second
    // starts; a cookie kept by the transport would have to show up in the second.
    QCOMPARE(jobResult(finished(client.send(get(service.url("/first"))))).status, 200);
    QCOMPARE(jobResult(finished(client.send(get(service.url("/second"))))).status, 200);

    QCOMPARE(service.requests().size(), 2);
    QCOMPARE(service.requests().at(1).header("Cookie"), std::nullopt);
}

// %1 stands for the port of the running service. Apart from the port row, each address differs
// from an admitted one in a single point and would otherwise lead to the service.
void HttpsTransportTest::refusedAddresses_data()
{
    QTest::addColumn<QString>("address");

    QTest::newRow("plain http") << "http://127.0.0.1:%1/x";
    QTest::newRow("another port") << "https://127.0.0.1:1/x";
    QTest::newRow("a user") << "https://user@127.0.0.1:%1/x";
    QTest::newRow("a fragment") << "https://127.0.0.1:%1/x#f";
    // localhost usually reaches the same machine, but the host is compared as written and not by
    // what it resolves to.
    QTest::newRow("another spelling of the host") << "https://localhost:%1/x";
}

void HttpsTransportTest::refusedAddresses()
{
    QFETCH(QString, address);
    FakeTarvexService service;
    service.script("GET", "/x", Reply::json(200, "{}"));
    Client client(service);
    // QString::arg() warns when the text has no place marker, so the row with a fixed port is used
    // as it is.
    const QUrl url(address.contains("%1") ? address.arg(service.url("/").port()) : address);

    QCOMPARE(failureOf(client.send(get(url))), HttpsFailure(HttpsFailure::refusedAddress));
    QVERIFY(HttpsFailure(HttpsFailure::refusedAddress).beforeSubmission());
    // A request sent in spite of the refusal would need a moment to arrive, so the count is read
    // only after waiting.
    settle();
    QCOMPARE(service.requests().size(), 0);
}

void HttpsTransportTest::admitsServiceAddresses()
{
    ManualClock clock;
    // Built without a list of origins, the transport falls back to its own. Nothing is sent here:
    // admits() only judges the address. The loopback address that the other tests allow explicitly
    // is refused by default, and so are another port, plain http and an empty URL.
    const HttpsTransport application(clock);

    QVERIFY(application.admits(QUrl("https://service.example/api/v1/auth/desktop/start")));
    QVERIFY(!application.admits(QUrl("https://service.example:8443/api")));
    QVERIFY(!application.admits(QUrl("https://127.0.0.1:8443/api")));
    QVERIFY(!application.admits(QUrl("http://service.example/api")));
    QVERIFY(!application.admits(QUrl()));
}

void HttpsTransportTest::failuresBeforeSubmission()
{
    FakeTarvexService service;
    service.script("GET", "/x", Reply::json(200, "{}"));

    // A server whose certificate the client does not trust never sees the request.
    Client untrusting(service, QSslConfiguration::defaultConfiguration());
    const std::optional<HttpsFailure> untrusted =
        failureOf(untrusting.send(get(service.url("/x"))));
    QCOMPARE(untrusted, HttpsFailure(HttpsFailure::notSubmitted));
    QVERIFY(untrusted->beforeSubmission());
    QCOMPARE(service.requests().size(), 0);

    // Nothing listens on a port that was just given up.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    // The port has to be read before close(), because a QTcpServer that is not listening reports
    // port 0.
    const quint16 port = closed.serverPort();
    closed.close();
    const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(port);
    ManualClock clock;
    // The dead port is given as an allowed origin. Otherwise the address would be refused up
    // front, and no connection would be tried.
    HttpsTransport transport(clock, {origin},
                             TestCertificateAuthority::shared().clientConfiguration());
    const JobHandle<HttpsReply> refused = spawn(mainExecutor(), [&]() -> Task<HttpsReply> {
        co_return co_await transport.send(get(QUrl(origin + "/x")));
    });
    QCOMPARE(failureOf(refused), HttpsFailure(HttpsFailure::notSubmitted));
}

void HttpsTransportTest::failuresAfterSubmission_data()
{
    // `closeHeld` tells the test to close the connections itself, for answers the service leaves
    // open. Reply::close() needs no such help.
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<bool>("closeHeld");

    QTest::newRow("closed without an answer") << Reply::close() << false;
    QTest::newRow("held, then closed") << Reply::hold() << true;
    Reply partial = Reply::json(200, "{\"a\":");
    // Five bytes of an announced 50 arrive, so a status and part of a body are there, yet the
    // exchange must fail and not return the short body.
    partial.declaredLength = 50;
    QTest::newRow("closed in the middle of the body") << partial << true;
}

void HttpsTransportTest::failuresAfterSubmission()
{
    QFETCH(Reply, answer);
    QFETCH(bool, closeHeld);
    FakeTarvexService service;
    // Three copies give the first request and up to two repeats the same answer.
    service.script("POST", "/x", QList<Reply>(3, answer));
    Client client(service);
    HttpsRequest request = get(service.url("/x"));
    request.method = "POST";
    request.body = "{}";

    const JobHandle<HttpsReply> job = client.send(request);
    // Qt may send the request again on a fresh connection after a close; each one is closed too.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            if (closeHeld) {
                // Runs at every poll over all held connections, including ones closed in an
                // earlier round, so close() has to bear being called again.
                for (const FakeTarvexService::Held &held : service.held())
                    held.close();
            }
            return job.isFinished();
        },
        20000));

    // The outcome of the wait above is dropped on purpose: a job that is still running makes the
    // test fail here, inside failureOf().
    const std::optional<HttpsFailure> failure = failureOf(job);
    QCOMPARE(failure, HttpsFailure(HttpsFailure::transport));
    QVERIFY(!failure->beforeSubmission());
}

// The split tells callers whether a request can have reached the service. `before` is for errors
// that arise while the connection is still being set up; `after` is for those that leave it open
// whether the service has acted on the request, as with a time-out or an unknown error.
void HttpsTransportTest::networkErrors_data()
{
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<HttpsFailure::Case>("expected");
    const HttpsFailure::Case before = HttpsFailure::notSubmitted;
    const HttpsFailure::Case after = HttpsFailure::transport;

    QTest::newRow("host not found") << QNetworkReply::HostNotFoundError << before;
    QTest::newRow("connection refused") << QNetworkReply::ConnectionRefusedError << before;
    QTest::newRow("temporary network failure")
        << QNetworkReply::TemporaryNetworkFailureError << before;
    QTest::newRow("network session failed") << QNetworkReply::NetworkSessionFailedError << before;
    QTest::newRow("proxy not found") << QNetworkReply::ProxyNotFoundError << before;
    QTest::newRow("proxy refused") << QNetworkReply::ProxyConnectionRefusedError << before;
    QTest::newRow("TLS handshake") << QNetworkReply::SslHandshakeFailedError << before;
    QTest::newRow("time-out") << QNetworkReply::TimeoutError << after;
    QTest::newRow("remote close") << QNetworkReply::RemoteHostClosedError << after;
    QTest::newRow("cancelled") << QNetworkReply::OperationCanceledError << after;
    QTest::newRow("proxy closed") << QNetworkReply::ProxyConnectionClosedError << after;
    QTest::newRow("protocol failure") << QNetworkReply::ProtocolFailure << after;
    QTest::newRow("unknown network error") << QNetworkReply::UnknownNetworkError << after;
}

void HttpsTransportTest::networkErrors()
{
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(HttpsFailure::Case, expected);

    QCOMPARE(HttpsFailure::forNetworkError(error).value(), expected);
}

void HttpsTransportTest::cancellingAbortsTheExchange()
{
    FakeTarvexService service;
    service.script("GET", "/held", Reply::hold());
    Client client(service);

    const JobHandle<HttpsReply> job = client.send(get(service.url("/held")));
    // Cancelling only once the service holds the request makes sure that an exchange in progress
    // is aborted, not one that has yet to start.
    QTRY_COMPARE(service.held().size(), 1);
    job.cancel();

    // A cancelled job ends with CancellationError and not with an HttpsFailure, so callers can
    // tell their own cancelling from a network fault.
    QVERIFY_THROWS_EXCEPTION(CancellationError, jobResult(finished(job)));
    // The connection itself must go, not just the waiting job. The close takes a moment to reach
    // the service, hence the retry.
    QTRY_VERIFY(!service.held().constFirst().isOpen());
}

QTEST_GUILESS_MAIN(HttpsTransportTest)
#include "tst_https_transport.moc"
