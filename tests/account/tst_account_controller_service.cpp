// ctest-labels: tls
#include "SignInHarness.h"
#include "support/AccountControllerProbe.h"
#include "support/FakeSecretBackend.h"
#include "support/FakeTarvexService.h"
#include "support/GatedExecutor.h"
#include "support/JobResult.h"
#include "support/TestCertificateAuthority.h"

#include "account/AccountController.h"
#include "account/DesktopAuthAPI.h"
#include "account/DesktopAuthFailure.h"
#include "account/SecretServiceTokenStore.h"
#include "support/HttpsFailure.h"
#include "support/HttpsTransport.h"
#include "support/async/CancellationError.h"
#include "support/async/MainExecutor.h"
#include "support/async/ManualClock.h"
#include "support/async/Spawn.h"

#include <QTcpServer>
#include <QTest>

#include <algorithm>

using namespace tarvex;

// Runs an AccountController over HTTPS against a scripted fake service and checks what was sent,
// what is left in the keychain, and which phase and notice result. A test usually scripts replies
// by method and path, builds an Account on the service's origin, spawns a request or operation on
// the main executor and turns its end into a short text with outcomeOf. The access token's expiry,
// measured against a fixed wall clock, decides whether a refresh goes out first. Where the order
// of events matters, a reply is held, the test waits for it to show up in held(), acts, and
// answers it afterwards.
Q_DECLARE_METATYPE(FakeTarvexService::Reply)

namespace {

using Phase = AccountController::Phase;
using Probe = AccountControllerProbe;
using Reply = FakeTarvexService::Reply;

// The four tokens differ so that an assertion can tell which one was used. storedToken and
// oldAccess are planted by Account, while rotatedToken and freshAccess reach the controller only
// through tokenReply.
const QString storedToken = QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
const QString rotatedToken = QStringLiteral("R0tatedRefreshTokenR0tatedRefreshToken12345");
const QString freshAccess = QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
const QString oldAccess = QStringLiteral("0ldAccessToken0ldAccessToken0ldAccessToken1");

// Repeats the values of freshAccess and rotatedToken literally, so they have to be changed
// together. Against the fixed time of 12:00:00 the access token lasts fifteen minutes and 250 ms,
// long enough to be used without another refresh. One time has a fraction of a second and the
// other has none, so both forms get parsed.
const QByteArray tokenReply = R"({"accessToken":"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk",)"
                              R"("refreshToken":"R0tatedRefreshTokenR0tatedRefreshToken12345",)"
                              R"("accessExpiresAt":"2030-01-01T12:15:00.250Z",)"
                              R"("refreshExpiresAt":"2030-02-01T12:00:00Z",)"
                              R"("sessionId":"session_1-a","activationRequired":false})";
const QByteArray revokedReply = R"({"status":"revoked"})";
// Compared with noticeKey() as a whole string, so it has to match the controller's text character
// for character.
const QString uncertainNotice =
    QStringLiteral("自动恢复结果无法确认，已尝试撤销旧登录。请重新网页登录。");
const QString unconfirmedCleanupNotice =
    QStringLiteral("服务器撤销尚未确认。请重试，或在网站设备列表撤销此 Mac。");

const QString refreshPath = FakeTarvexService::signInPath(QStringLiteral("refresh"));
const QString logoutPath = FakeTarvexService::signInPath(QStringLiteral("logout"));
const QString devicesPath = QStringLiteral("/api/v1/login-devices");
const QString mePath = FakeTarvexService::signInPath(QStringLiteral("me"));

// Only the user's id is filled in. The tests ask whether an identity is present, not what it
// holds.
DesktopMeResult someIdentity()
{
    DesktopMeResult identity;
    identity.user.id = QStringLiteral("user-1");
    return identity;
}

// The text has to be a valid ISO date, as there is no fallback for one that does not parse. The
// trailing Z makes it UTC, like the fixed wall clock it is measured against.
Date at(const char *text)
{
    return Date::fromDateTime(QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate))
        .value();
}

// A signed-in controller speaking to the fake service (or to `origin`, where nothing may
// listen), with its refresh token in a keychain held in memory whose calls run on `secretCalls`,
// at 2030-01-01T12:00:00Z.
struct Account
{
    // The origin is the only one the transport and the configuration are given, so a test cannot
    // reach another host by mistake. Passing a GatedExecutor as secretCalls lets a test stop
    // keychain calls half way; by default they run on the main executor with everything else.
    explicit Account(const QString &origin, Executor &secretCalls = mainExecutor())
        : transport(clock, {origin}, TestCertificateAuthority::shared().clientConfiguration()),
          configuration(*DesktopAuthConfiguration::forOrigin(origin, {origin})),
          backend(std::make_shared<FakeSecretBackend>()),
          controller(
              configuration, std::make_shared<DesktopAuthAPI>(configuration, transport),
              std::make_shared<SecretServiceTokenStore>(
                  configuration.secretService(),
                  SecretServiceTokenStore::currentDeviceRefreshAccount(), backend, secretCalls),
              std::nullopt, {}, WallClock([] {
                  // Time stands still for the controller: an access token valid until 12:10:00 has
                  // ten minutes left however long the test runs, and one valid until 12:00:10 has
                  // ten seconds and counts as due for a refresh. The ManualClock is a separate
                  // clock, handed to the transport.
                  return QDateTime::fromString(QStringLiteral("2030-01-01T12:00:00Z"), Qt::ISODate);
              }))
    {
        // The signed-in state is planted directly instead of going through a sign-in. No access
        // token is set, so the first authenticated request has to refresh with storedToken unless
        // the test calls giveAccess before it.
        backend->items[refreshKey()] = storedToken.toUtf8();
        Probe::setIdentity(controller, someIdentity());
        Probe::setPhase(controller, Phase::signedIn);
    }

    FakeSecretBackend::Key refreshKey() const
    {
        return {configuration.secretService(),
                SecretServiceTokenStore::currentDeviceRefreshAccount()};
    }
    // Reads the backend directly, past the token store and its executor, so it also shows the
    // current content while keychain calls are held back. A missing item gives nullopt, which
    // keeps a deleted token apart from an empty one.
    std::optional<QByteArray> keychainToken() const
    {
        const auto found = backend->items.constFind(refreshKey());
        if (found == backend->items.constEnd())
            return std::nullopt;
        return *found;
    }
    // With the default expiry a request leaves at once with oldAccess. With "2030-01-01T12:00:10Z"
    // the token is present but so close to its end that the next request refreshes first. A second
    // call replaces the token for later requests only; one already sent keeps the header it left
    // with.
    void giveAccess(const char *expiresAt = "2030-01-01T12:10:00Z")
    {
        Probe::setAccess(controller, oldAccess, at(expiresAt));
    }
    // The request is copied into the closure because the job can outlive this call. The closure
    // also holds `this`, so the Account has to stay alive until the job has ended.
    JobHandle<HttpsReply> send(QUrl url, QByteArray method = "GET")
    {
        HttpsRequest request;
        request.url = std::move(url);
        request.method = std::move(method);
        return spawn(mainExecutor(),
                     [this, request]() { return controller.authenticatedRequest(request); });
    }

    // The declaration order is the order of construction: the transport is built from the clock,
    // and the controller from the configuration, the transport and the backend. Destruction runs
    // the other way, so the controller goes before what it was built from. Keep this order when
    // adding a member.
    ManualClock clock;
    HttpsTransport transport;
    DesktopAuthConfiguration configuration;
    std::shared_ptr<FakeSecretBackend> backend;
    AccountController controller;
};

// How a job ended: "ok", "cancelled", the account failure's description, or "https".
template <class T>
QString outcomeOf(const JobHandle<T> &job)
{
    // "ok" means that the job ended without throwing, not that the service agreed: a 403 with the
    // code FORBIDDEN handed back to the caller is "ok" too. The job's value is dropped here, and a
    // test that needs it reads jobResult itself. An exception of another type passes through.
    try {
        jobResult(finished(job));
    } catch (const DesktopAuthFailure &failure) {
        // A refusal by code reads like "server(DEVICE_REVOKED, 200)", the code followed by the
        // status. Failures without a code are a bare word such as "malformedResponse" or
        // "transport".
        return failure.description();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const HttpsFailure &) {
        return QStringLiteral("https");
    }
    return QStringLiteral("ok");
}

// A missing header becomes an empty array, which then fails the comparison with "Bearer ..." like
// a wrong token would.
QByteArray bearer(const FakeTarvexService::Request &request)
{
    return request.header("Authorization").value_or(QByteArray());
}

// A login-client reply: `clients` entries, the first this computer's.
QByteArray devicesReply(int maxActive, int active, int clients)
{
    // The three arguments are not checked against each other, so a reply can contradict itself:
    // devicesReply(2, 2, 100) states two active clients and lists a hundred with status "active".
    // With clients at 0 the list is an empty array.
    QByteArray list;
    // Ids count up from client_0. Only that first entry has isCurrent true, and every entry has
    // canRevoke true.
    for (int i = 0; i < clients; ++i) {
        if (i > 0)
            list += ',';
        list += R"({"id":"client_)" + QByteArray::number(i) +
                R"(","kind":"desktop","name":"Tarvex Linux","admittedAt":"2030-01-01T00:00:00Z",)"
                R"("lastVerifiedAt":"2030-01-01T00:00:00Z","expiresAt":"2030-02-01T00:00:00Z",)"
                R"("status":"active","isCurrent":)" +
                (i == 0 ? "true" : "false") + R"(,"canRevoke":true})";
    }
    return R"({"status":"ready","data":{"maxActiveClients":)" + QByteArray::number(maxActive) +
           R"(,"activeCount":)" + QByteArray::number(active) + R"(,"clients":[)" + list + "]}}";
}

// Fills in just the fields that the revoke tests vary and leaves the others at their defaults.
// Inside the body the local variable hides the function's own name.
DesktopLoginDevices::Client client(const QString &id, bool isCurrent, bool canRevoke)
{
    DesktopLoginDevices::Client client;
    client.id = id;
    client.isCurrent = isCurrent;
    client.canRevoke = canRevoke;
    return client;
}

} // namespace

// Qt Test runs the private slots in the order they are declared and takes a slot's rows from the
// slot of the same name ending in _data. The class has no data members: each test builds its own
// service or address and its own Account, so no sign-in carries over from one test or row to the
// next.
class AccountControllerServiceTest : public QObject
{
    Q_OBJECT
private slots:
    void joinersShareOneRefresh();
    void refreshRefusals_data();
    void refreshRefusals();
    void refreshWithoutNetworkKeepsTheSignIn();
    void signInEndsWhileTheRotatedTokenIsStored();
    void briefRefreshFailureEndsByItself_data();
    void briefRefreshFailureEndsByItself();
    void signOut();
    void signOutWithoutNetworkQueuesTheCleanup();
    void revocationInReply_data();
    void revocationInReply();
    void unauthorizedIsSentOnceMore();
    void secondUnauthorizedEndsTheSignIn();
    void replyLimits_data();
    void replyLimits();
    void loginDevices_data();
    void loginDevices();
    void listArrivingAfterSignOutIsDropped();
    void revokeAnotherClient();
    void revokeWhatMayNotBeRevoked();
    void revokeThisComputerSignsOut();
    void failedRevokeSaysSo();
    void anOperationWhoseCallerGivesUpIsOver_data();
    void anOperationWhoseCallerGivesUpIsOver();
};

// Three requests without an access token need the same refresh. Its reply is held until all three
// are waiting, so the test can cancel the one that started it and check that the other two still
// finish with the shared result.
void AccountControllerServiceTest::joinersShareOneRefresh()
{
    FakeTarvexService service;
    service.script("POST", refreshPath, Reply::hold());
    // Three replies are ready because the cancelled request may still be sent; the two joiners
    // need two of them.
    service.script("GET", devicesPath, QList<Reply>(3, Reply::json(200, R"({"devices":[]})")));
    Account account(service.origin());

    // The first caller starts the refresh and is then cancelled: the others still get it.
    const auto owner = account.send(service.url(devicesPath));
    // Once the refresh has arrived at the service, the first request is certain to be its starter.
    // The two requests sent after this point can only join it.
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    const auto second = account.send(service.url(devicesPath));
    const auto third = account.send(service.url(devicesPath));
    // Lets both later requests run up to their wait for the refresh. Without this the owner could
    // be cancelled before anyone had joined, and the test would no longer cover the shared case.
    drainMainExecutor();
    owner.cancel();
    service.held().first().answer(Reply::json(200, tokenReply));

    QCOMPARE(outcomeOf(second), "ok");
    QCOMPARE(outcomeOf(third), "ok");
    QCOMPARE(outcomeOf(owner), "cancelled");
    QCOMPARE(service.requests("POST", refreshPath).size(), 1);
    // The cancelled owner's own send may or may not have left; every one that did carries the
    // one fresh token.
    const auto sent = service.requests("GET", devicesPath);
    // Two sends for the joiners and possibly a third for the owner, hence a lower bound instead of
    // an exact count.
    QVERIFY(sent.size() >= 2);
    for (const auto &request : sent)
        QCOMPARE(bearer(request), "Bearer " + freshAccess.toUtf8());
    QCOMPARE(account.keychainToken(), rotatedToken.toUtf8());
    QCOMPARE(Probe::accessToken(account.controller), freshAccess);
    QCOMPARE(account.controller.phase(), Phase::signedIn);
    // A refresh whose starter was cancelled must not leave the controller marked as busy.
    QVERIFY(account.controller.isQuiescentForUpdate());
}

// Each row pairs a reply to the refresh with the text outcomeOf gives and with what becomes of the
// sign-in. Keeping the sign-in takes the status 429 together with the code AUTH_RATE_LIMITED; the
// two rows after the first change one half each and both end as uncertain.
void AccountControllerServiceTest::refreshRefusals_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("outcome");
    // kept: the sign-in stays (phase unavailable); revoked: it ends with phase revoked;
    // uncertain: it ends, the phase stays and the notice says the outcome is unknown.
    QTest::addColumn<QString>("ending");

    QTest::newRow("rate limited") << Reply::json(429, R"({"error":"AUTH_RATE_LIMITED"})")
                                  << "server(AUTH_RATE_LIMITED, 429)"
                                  << "kept";
    QTest::newRow("rate limited, other status")
        << Reply::json(400, R"({"error":"AUTH_RATE_LIMITED"})") << "server(AUTH_RATE_LIMITED, 400)"
        << "uncertain";
    QTest::newRow("429, other code")
        << Reply::json(429, R"({"error":"SLOW_DOWN"})") << "server(SLOW_DOWN, 429)"
        << "uncertain";
    // Unlike the rate limit, a 401 ends the sign-in as revoked with a code that is not in the list
    // of codes below.
    QTest::newRow("401") << Reply::json(401, R"({"error":"INVALID_TOKEN"})")
                         << "server(INVALID_TOKEN, 401)"
                         << "revoked";
    // With status 403 it is the code that marks the sign-in as revoked. DEVICE_REVOKED, for
    // example, makes a row of that name with the outcome "server(DEVICE_REVOKED, 403)".
    for (const char *code :
         {"DEVICE_LIMIT_REPLACED", "DEVICE_REVOKED", "CREDENTIAL_REPLACED", "REFRESH_REUSED",
          "TOKEN_EXPIRED", "AUTH_REQUIRED", "LOGIN_CLIENT_UPGRADE_REQUIRED"})
        QTest::newRow(code) << Reply::json(403, R"({"error":")" + QByteArray(code) + R"("})")
                            << QStringLiteral("server(%1, 403)").arg(QLatin1String(code))
                            << "revoked";
    QTest::newRow("server error") << Reply::json(500, R"({"error":"INTERNAL"})")
                                  << "server(INTERNAL, 500)"
                                  << "uncertain";
    // A 200 says the refresh was handled, but no new token can be read from it. The client cannot
    // tell whether the stored token still counts, so the ending is uncertain and not kept.
    QTest::newRow("not a token document")
        << Reply::json(200, R"({"unexpected":1})") << "malformedResponse"
        << "uncertain";
    // The request had left before the connection closed, so the service may have acted on it. That
    // sets "transport" apart from "transportBeforeSubmission", after which the stored token is
    // kept.
    QTest::newRow("connection closed after sending") << Reply::close() << "transport"
                                                     << "uncertain";
}

// No access token is given, so asking for the devices sends the refresh first and the row's answer
// decides whether the request goes any further.
void AccountControllerServiceTest::refreshRefusals()
{
    QFETCH(Reply, answer);
    QFETCH(QString, outcome);
    QFETCH(QString, ending);
    FakeTarvexService service;
    // Qt sends again on a new connection when one is closed unanswered.
    service.script("POST", refreshPath,
                   QList<Reply>(answer.action == Reply::Action::close ? 5 : 1, answer));
    // Scripted for every row, also for the one that keeps the sign-in, where the test checks that
    // no logout was sent.
    service.script("POST", logoutPath, Reply::json(200, revokedReply));
    Account account(service.origin());

    QCOMPARE(outcomeOf(account.send(service.url(devicesPath))), outcome);
    // A request whose refresh failed must not be sent, neither without a token nor with an old
    // one.
    QVERIFY(service.requests("GET", devicesPath).isEmpty());
    const auto loggedOut = service.requests("POST", logoutPath);
    // Being unavailable is a passing state: token and identity stay in place so that a later
    // refresh can try again with the same stored token.
    if (ending == u"kept") {
        QCOMPARE(account.controller.phase(), Phase::unavailable);
        QCOMPARE(account.keychainToken(), storedToken.toUtf8());
        QVERIFY(account.controller.identity().has_value());
        QVERIFY(loggedOut.isEmpty());
        return;
    }
    QCOMPARE(account.keychainToken(), std::nullopt);
    QVERIFY(!account.controller.identity().has_value());
    QVERIFY(!account.controller.hasStoredSession());
    QVERIFY(!account.controller.localBlocked());
    // The old token family is logged out at the service.
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY(loggedOut.first().body.contains(storedToken.toUtf8()));
    // The service confirmed the logout with "revoked", so nothing is left to be retried later.
    QVERIFY(!account.controller.hasPendingCleanup());
    if (ending == u"revoked") {
        QCOMPARE(account.controller.phase(), Phase::revoked);
        QVERIFY(account.controller.noticeKey().has_value());
    } else {
        // The phase alone does not show this ending: it still says signedIn although the identity
        // and the stored token are gone. The notice is what tells the user.
        QCOMPARE(account.controller.phase(), Phase::signedIn);
        QCOMPARE(account.controller.noticeKey(), uncertainNotice);
    }
}

// Sets up one exact order of events: a request leaves with the old token, a refresh gets its
// reply, the write of the rotated token is stopped at the keychain, and only then does the first
// request's reply withdraw the sign-in. Opening the gate afterwards shows whether the late write
// or the late token brings the sign-in back.
void AccountControllerServiceTest::signInEndsWhileTheRotatedTokenIsStored()
{
    FakeTarvexService service;
    const QString coursesPath = FakeTarvexService::coursesPath();
    service.script("GET", coursesPath, Reply::hold());
    service.script("POST", refreshPath, Reply::hold());
    // Two replies, since both the stored family and the rotated one may be logged out.
    service.script("POST", logoutPath, QList<Reply>(2, Reply::json(200, revokedReply)));
    GatedExecutor keychain;
    Account account(service.origin(), keychain);
    // One request is under way with the current token, and another refreshes the token first.
    account.giveAccess();
    const auto withdrawn = account.send(service.url(coursesPath));
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    // A copy of the held entry is kept because the refresh is held next and last() will then name
    // that one.
    const FakeTarvexService::Held courses = service.held().last();
    // Shortens the token's life to ten seconds, so the next request refreshes. The request for the
    // courses is already at the service and is not affected.
    account.giveAccess("2030-01-01T12:00:10Z");
    const auto refreshing = account.send(service.url(devicesPath));
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 2; }, 20000));
    const FakeTarvexService::Held refresh = service.held().last();

    // The rotated token waits on the keyring while the first reply says that the service
    // withdrew this computer: the sign-in ends here meanwhile.
    keychain.hold();
    refresh.answer(Reply::json(200, tokenReply));
    // One kept call means that the refresh reply was read and the write is waiting in the gate.
    // Answering the courses any earlier could end the sign-in before the refresh had a token to
    // store.
    QVERIFY(QTest::qWaitFor([&] { return keychain.kept() == 1; }, 20000));
    courses.answer(Reply::json(200, R"({"error":"DEVICE_REVOKED"})"));
    // The revocation has to take effect while the keychain is still held: this outcome and the
    // revoked phase are checked before release().
    QCOMPARE(outcomeOf(withdrawn), "server(DEVICE_REVOKED, 200)");
    QCOMPARE(account.controller.phase(), Phase::revoked);
    keychain.release();

    // The refresh hands nothing on, and the family it was given is logged out.
    QCOMPARE(outcomeOf(refreshing), "server(REQUEST_CANCELLED, 409)");
    QVERIFY(service.requests("GET", devicesPath).isEmpty());
    // The access token from the refresh reply must not be adopted once the sign-in has ended.
    QCOMPARE(Probe::accessToken(account.controller), std::nullopt);
    QVERIFY(!account.controller.hasStoredSession());
    // Whatever the released write did, the rotated token must not be left behind in the keychain.
    QCOMPARE(account.keychainToken(), std::nullopt);
    QCOMPARE(account.controller.phase(), Phase::revoked);
    const auto loggedOut = service.requests("POST", logoutPath);
    // The order and number of logouts are left open; what counts is that one of them carries
    // rotatedToken, which otherwise would stay valid at the service with nobody holding it.
    QVERIFY(std::any_of(loggedOut.cbegin(), loggedOut.cend(), [](const auto &request) {
        return request.body.contains(rotatedToken.toUtf8());
    }));
}

// The counterpart of the uncertain endings: the refresh token never left this computer, so it
// cannot have been used up and the sign-in is kept.
void AccountControllerServiceTest::refreshWithoutNetworkKeepsTheSignIn()
{
    // Listening on port 0 makes the system choose a free port. Closing the server again leaves an
    // address on which nothing listens, so a connection is refused at once instead of timing out.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Account account(nowhere);

    QCOMPARE(outcomeOf(account.send(QUrl(nowhere + devicesPath))), "transportBeforeSubmission");
    QCOMPARE(account.controller.phase(), Phase::unavailable);
    QCOMPARE(account.keychainToken(), storedToken.toUtf8());
    QVERIFY(account.controller.identity().has_value());
    // Nothing was given up, so there is no token family to log out later.
    QVERIFY(!account.controller.hasPendingCleanup());
}

// Both rows are failures that keep the sign-in: one never reaches the service, the other is the
// rate limit with its matching status.
void AccountControllerServiceTest::briefRefreshFailureEndsByItself_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("service refuses connections") << true << "transportBeforeSubmission";
    QTest::newRow("rate limited") << false << "server(AUTH_RATE_LIMITED, 429)";
}

// Sends the same request twice. The first fails at the refresh and leaves the phase unavailable;
// the second refreshes with the same stored token and must bring the phase back without the
// account ever counting as changed.
void AccountControllerServiceTest::briefRefreshFailureEndsByItself()
{
    QFETCH(bool, refused);
    QFETCH(QString, outcome);
    FakeTarvexService service;
    service.setRefusing(refused);
    // Replies are used up in order. In the refusing row nothing reaches the script, so a 429 put
    // there would still be first in line for the second refresh and tokenReply would not be its
    // answer.
    if (!refused)
        service.script("POST", refreshPath, Reply::json(429, R"({"error":"AUTH_RATE_LIMITED"})"));
    service.script("POST", refreshPath, Reply::json(200, tokenReply));
    service.script("GET", devicesPath, Reply::json(200, R"({"devices":[]})"));
    Account account(service.origin());
    const quint64 generation = account.controller.accountGeneration();
    int invalidated = 0;
    // The generation and this counter are checked after each request: listeners must not be told
    // to drop the account over a failure that passes.
    QObject::connect(&account.controller, &AccountController::identityInvalidated,
                     [&] { ++invalidated; });

    QCOMPARE(outcomeOf(account.send(service.url(devicesPath))), outcome);
    QCOMPARE(account.controller.phase(), Phase::unavailable);
    // The sign-in stands for everything that needs it: same account, still signed in.
    QVERIFY(account.controller.isSignedIn());
    QCOMPARE(account.controller.accountGeneration(), generation);
    QCOMPARE(invalidated, 0);
    QCOMPARE(account.controller.noticeKey(), std::nullopt);
    // What an identity load that failed the same way would have shown.
    Probe::setNoticeKey(
        account.controller,
        DesktopAuthFailure(DesktopAuthFailure::transportBeforeSubmission).messageKey());

    // The service answers again: the next refresh makes the sign-in whole by itself.
    service.setRefusing(false);
    QCOMPARE(outcomeOf(account.send(service.url(devicesPath))), "ok");
    QCOMPARE(account.controller.phase(), Phase::signedIn);
    // The successful refresh also has to take down the notice planted above.
    QCOMPARE(account.controller.noticeKey(), std::nullopt);
    QVERIFY(account.controller.isSignedIn());
    QCOMPARE(account.controller.accountGeneration(), generation);
    QCOMPARE(invalidated, 0);
    QCOMPARE(Probe::accessToken(account.controller), freshAccess);
    QCOMPARE(account.keychainToken(), rotatedToken.toUtf8());
    // The first request stopped at its refresh, so only the second one reached the devices
    // endpoint.
    QCOMPARE(service.requests("GET", devicesPath).size(), 1);
}

// The access token is still good, so the logout can go out without a refresh. Its body carries the
// refresh token, which therefore has to be read before the keychain item is removed.
void AccountControllerServiceTest::signOut()
{
    FakeTarvexService service;
    service.script("POST", logoutPath, Reply::json(200, revokedReply));
    Account account(service.origin());
    account.giveAccess();
    int invalidated = 0;
    QObject::connect(&account.controller, &AccountController::identityInvalidated,
                     [&] { ++invalidated; });

    QCOMPARE(outcomeOf(spawn(mainExecutor(), [&] { return account.controller.logout(); })), "ok");
    QCOMPARE(account.controller.phase(), Phase::signedOut);
    QCOMPARE(account.keychainToken(), std::nullopt);
    QCOMPARE(Probe::accessToken(account.controller), std::nullopt);
    QVERIFY(!account.controller.identity().has_value());
    // Signing out may announce the change more than once; listeners need at least one call.
    QVERIFY(invalidated >= 1);
    const auto loggedOut = service.requests("POST", logoutPath);
    QCOMPARE(loggedOut.size(), 1);
    QVERIFY(loggedOut.first().body.contains(storedToken.toUtf8()));
    QVERIFY(!account.controller.hasPendingCleanup());
    QCOMPARE(account.controller.cleanupNoticeKey(), std::nullopt);
}

// Signing out does not depend on the service. The local sign-in is removed either way, and the
// logout that could not be delivered is queued and reported by its own notice.
void AccountControllerServiceTest::signOutWithoutNetworkQueuesTheCleanup()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QString nowhere = QStringLiteral("https://127.0.0.1:%1").arg(closed.serverPort());
    closed.close();
    Account account(nowhere);
    account.giveAccess();

    // The user asked to sign out: the sign-in ends here even though the service was not told.
    QCOMPARE(outcomeOf(spawn(mainExecutor(), [&] { return account.controller.logout(); })), "ok");
    QCOMPARE(account.controller.phase(), Phase::signedOut);
    QCOMPARE(account.keychainToken(), std::nullopt);
    QVERIFY(account.controller.hasPendingCleanup());
    QCOMPARE(account.controller.cleanupNoticeKey(), unconfirmedCleanupNotice);

    // Still no network: the retry keeps the clean-up queued.
    QCOMPARE(outcomeOf(spawn(mainExecutor(), [&] { return account.controller.retryCleanup(); })),
             "ok");
    QVERIFY(account.controller.hasPendingCleanup());
    // A retry that fails has to lower its busy mark as well, or no later retry could be told from
    // one still running.
    QVERIFY(!account.controller.cleanupBusy());
}

// The outcome "ok" means that the reply goes back to the caller and the sign-in stays. A
// revocation is found by its code, even under status 200, while a 403 or 500 without such a code
// changes nothing.
void AccountControllerServiceTest::revocationInReply_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("outcome");

    QTest::newRow("error member") << Reply::json(200, R"({"error":"DEVICE_REVOKED"})")
                                  << "server(DEVICE_REVOKED, 200)";
    // The "error" member is a number and cannot be a code, so "code" is read in its place.
    QTest::newRow("code member, error a number")
        << Reply::json(200, R"({"error":5,"code":"DEVICE_REVOKED"})")
        << "server(DEVICE_REVOKED, 200)";
    QTest::newRow("forbidden, replaced") << Reply::json(403, R"({"error":"CREDENTIAL_REPLACED"})")
                                         << "server(CREDENTIAL_REPLACED, 403)";
    // "error" holds a string and is therefore the code, even though it is not a revocation. "code"
    // is not consulted any more.
    QTest::newRow("error member wins")
        << Reply::json(200, R"({"error":"OTHER","code":"DEVICE_REVOKED"})") << "ok";
    QTest::newRow("forbidden") << Reply::json(403, R"({"error":"FORBIDDEN"})") << "ok";
    QTest::newRow("server error") << Reply::json(500, R"({"error":"INTERNAL"})") << "ok";

    // Replies are read strictly: a reply another reader could see as another document names no
    // code, and a code is taken as written.
    QTest::newRow("a raw U+FEFF before the code") << Reply::json(200, "{\"error\":\"\xEF\xBB\xBF"
                                                                      "DEVICE_REVOKED\"}")
                                                  << "ok";
    // The bytes stand before the document here, not inside the string. The literal needs no split
    // after \xBF as in the row above, because { is not a hexadecimal digit, whereas the D of
    // DEVICE_REVOKED would be read as part of the escape.
    QTest::newRow("a byte-order mark before the reply")
        << Reply::json(200, "\xEF\xBB\xBF{\"error\":\"DEVICE_REVOKED\"}") << "ok";
    // A reader that keeps the last of two equal names would see a revocation, one that keeps the
    // first would not. Such a reply names no code.
    QTest::newRow("error named twice, the revocation last")
        << Reply::json(200, R"({"error":"OTHER","error":"DEVICE_REVOKED"})") << "ok";
    QTest::newRow("a lone surrogate beside the code")
        << Reply::json(200, R"({"error":"DEVICE_REVOKED","x":"\uD800"})") << "ok";
    // JSON requires a digit after the decimal point, so 1. spoils the document although the member
    // beside it is a revocation.
    QTest::newRow("a number without digits after its point")
        << Reply::json(200, R"({"error":"DEVICE_REVOKED","n":1.})") << "ok";
    // Guards against too much strictness: a full surrogate pair, 1.5 and white space around the
    // parts are valid JSON, and the revocation must still be found.
    QTest::newRow("well-formed neighbours: a pair of surrogates, a fraction, white space")
        << Reply::json(200, " {\"error\" : \"DEVICE_REVOKED\", \"x\":\"\\uD83D\\uDE00\", "
                            "\"n\":1.5}\n")
        << "server(DEVICE_REVOKED, 200)";
}

// The access token is good for ten minutes, so the scripted answer goes straight to the request
// and a refresh would be a mistake.
void AccountControllerServiceTest::revocationInReply()
{
    QFETCH(Reply, answer);
    QFETCH(QString, outcome);
    FakeTarvexService service;
    service.script("GET", devicesPath, answer);
    Account account(service.origin());
    account.giveAccess();

    QCOMPARE(outcomeOf(account.send(service.url(devicesPath))), outcome);
    QVERIFY(service.requests("POST", refreshPath).isEmpty());
    if (outcome == u"ok") {
        QCOMPARE(account.controller.phase(), Phase::signedIn);
        QCOMPARE(account.keychainToken(), storedToken.toUtf8());
        QVERIFY(account.controller.identity().has_value());
        return;
    }
    QCOMPARE(account.controller.phase(), Phase::revoked);
    QCOMPARE(account.keychainToken(), std::nullopt);
    QCOMPARE(Probe::accessToken(account.controller), std::nullopt);
    QVERIFY(!account.controller.identity().has_value());
    // Takes the code out of the outcome: "server(DEVICE_REVOKED, 200)" is cut after the bracket to
    // "DEVICE_REVOKED, 200)" and then before the comma to "DEVICE_REVOKED".
    const QString code = outcome.section(u'(', 1).section(u',', 0, 0);
    // The failure is rebuilt with status 200 even for the row with 403, so the comparison relies
    // on messageKey giving the same text for both statuses of these codes.
    QCOMPARE(account.controller.noticeKey(), DesktopAuthFailure(code, 200).messageKey());
}

// A 401 to a token that still looked good leads to one refresh and one repeat of the request. The
// caller sees only the second reply, and the two bearer headers show that the repeat used the new
// token.
void AccountControllerServiceTest::unauthorizedIsSentOnceMore()
{
    FakeTarvexService service;
    service.script(
        "GET", devicesPath,
        {Reply::json(401, R"({"error":"TOKEN_STALE"})"), Reply::json(200, R"({"devices":[]})")});
    service.script("POST", refreshPath, Reply::json(200, tokenReply));
    Account account(service.origin());
    account.giveAccess();

    QCOMPARE(outcomeOf(account.send(service.url(devicesPath))), "ok");
    const auto sent = service.requests("GET", devicesPath);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(bearer(sent[0]), "Bearer " + oldAccess.toUtf8());
    QCOMPARE(bearer(sent[1]), "Bearer " + freshAccess.toUtf8());
    QCOMPARE(service.requests("POST", refreshPath).size(), 1);
    QCOMPARE(account.controller.phase(), Phase::signedIn);
    QCOMPARE(account.keychainToken(), rotatedToken.toUtf8());
}

// When the repeat with a fresh token is refused as well, a further refresh would not help: the
// sign-in ends.
void AccountControllerServiceTest::secondUnauthorizedEndsTheSignIn()
{
    FakeTarvexService service;
    // More 401 replies and token replies are ready than should be used. A controller that kept
    // trying would get them and be caught by the counts below.
    service.script("GET", devicesPath,
                   QList<Reply>(3, Reply::json(401, R"({"error":"TOKEN_STALE"})")));
    service.script("POST", refreshPath, QList<Reply>(2, Reply::json(200, tokenReply)));
    Account account(service.origin());
    account.giveAccess();

    // The failure is AUTH_REQUIRED and not the TOKEN_STALE that the service sent.
    QCOMPARE(outcomeOf(account.send(service.url(devicesPath))), "server(AUTH_REQUIRED, 401)");
    QCOMPARE(service.requests("GET", devicesPath).size(), 2);
    QCOMPARE(service.requests("POST", refreshPath).size(), 1);
    QCOMPARE(account.controller.phase(), Phase::revoked);
    QCOMPARE(account.keychainToken(), std::nullopt);
    QVERIFY(!account.controller.identity().has_value());
}

// The limit depends on the path: 65536 bytes pass on the devices endpoint and one more is refused,
// while a record's detail may be 2 MiB, that is 2097152 bytes.
void AccountControllerServiceTest::replyLimits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("outcome");

    // Pads a valid document with spaces, which JSON allows at its end, so only the size varies and
    // not the content. The document has 14 bytes, so jsonOf(65536) adds 65522 spaces; a size below
    // 14 cannot be made this way.
    const auto jsonOf = [](qsizetype bytes) {
        const QByteArray document = R"({"devices":[]})";
        return document + QByteArray(bytes - document.size(), ' ');
    };
    QTest::newRow("default endpoint, 65536 bytes")
        << devicesPath << Reply::json(200, jsonOf(65536)) << "ok";
    QTest::newRow("default endpoint, 65537 bytes")
        << devicesPath << Reply::json(200, jsonOf(65537)) << "malformedResponse";
    QTest::newRow("record detail, 2 MiB") << "/api/v1/records/0F8FAD5B-D9CB-469F-A165-70867728950E"
                                          << Reply::json(200, jsonOf(2 * 1024 * 1024)) << "ok";
    // Replies with these two statuses have no body, and an empty one must not be taken for a
    // malformed document.
    QTest::newRow("204 without a body") << devicesPath << Reply::typed(204, {}, {}) << "ok";
    QTest::newRow("304 without a body") << devicesPath << Reply::typed(304, {}, {}) << "ok";
}

void AccountControllerServiceTest::replyLimits()
{
    QFETCH(QString, path);
    QFETCH(Reply, answer);
    QFETCH(QString, outcome);
    FakeTarvexService service;
    service.script("GET", path, answer);
    Account account(service.origin());
    account.giveAccess();

    const auto job = account.send(service.url(path));
    QCOMPARE(outcomeOf(job), outcome);
    // The status is read only for jobs that succeeded, because jobResult would throw the failure
    // again for the others.
    if (outcome == u"ok")
        QCOMPARE(jobResult(job).status, answer.status);
    // A reply too large is the client's failure, not the account's.
    QCOMPARE(account.controller.phase(), Phase::signedIn);
    QCOMPARE(account.keychainToken(), storedToken.toUtf8());
}

// Each number is tried at its edge: 100 clients are accepted and 101 are not, two active of two
// allowed are accepted, and three allowed, three active or minus one active are not. The 201 row
// carries a good document, so there it is the status alone that is refused.
void AccountControllerServiceTest::loginDevices_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("two of two, 100 clients") << Reply::json(200, devicesReply(2, 2, 100)) << true;
    QTest::newRow("none") << Reply::json(200, devicesReply(2, 0, 0)) << true;
    QTest::newRow("three allowed") << Reply::json(200, devicesReply(3, 1, 1)) << false;
    QTest::newRow("three active") << Reply::json(200, devicesReply(2, 3, 1)) << false;
    QTest::newRow("minus one active") << Reply::json(200, devicesReply(2, -1, 1)) << false;
    QTest::newRow("101 clients") << Reply::json(200, devicesReply(2, 1, 101)) << false;
    QTest::newRow("201") << Reply::json(201, devicesReply(2, 1, 1)) << false;
    QTest::newRow("server error") << Reply::json(500, R"({"error":"INTERNAL"})") << false;
    QTest::newRow("not the document") << Reply::json(200, R"({"status":"ready"})") << false;
}

// Loads the list twice. The first reply is a good one with a single client and gives something to
// compare with; the second is the row's answer and either replaces that list or leaves it
// untouched.
void AccountControllerServiceTest::loginDevices()
{
    QFETCH(Reply, answer);
    QFETCH(bool, accepted);
    FakeTarvexService service;
    service.script("GET", devicesPath, {Reply::json(200, devicesReply(2, 1, 1)), answer});
    Account account(service.origin());
    account.giveAccess();
    // The operation ends with "ok" for refused replies too. A failed load shows in the notice and
    // in the unchanged list, not as an exception to the caller.
    const auto load = [&] {
        QCOMPARE(
            outcomeOf(spawn(mainExecutor(), [&] { return account.controller.loadLoginDevices(); })),
            "ok");
    };

    load();
    QVERIFY(account.controller.loginDevices().has_value());
    // A copy, since the second load may replace the controller's own list.
    const DesktopLoginDevices before = *account.controller.loginDevices();
    QCOMPARE(before.clients.size(), 1);
    QCOMPARE(before.clients.first().name, "Tarvex Linux");
    const auto sent = service.requests("GET", devicesPath);
    QCOMPARE(bearer(sent.first()), "Bearer " + oldAccess.toUtf8());

    load();
    QVERIFY(!account.controller.devicesBusy());
    QCOMPARE(service.requests("GET", devicesPath).size(), 2);
    if (accepted) {
        // Both accepted rows differ from the first list in their number of clients, 100 and 0
        // against 1, so an unchanged list would mean that the reply was ignored.
        QVERIFY(account.controller.loginDevices() != before);
        QCOMPARE(account.controller.noticeKey(), std::nullopt);
    } else {
        QCOMPARE(account.controller.loginDevices(), before);
        QCOMPARE(account.controller.noticeKey(), "暂时无法获取登录客户端，请重试。");
    }
    QCOMPARE(account.controller.phase(), Phase::signedIn);
}

// The list is requested while signed in and answered only after the logout has finished. A reply
// belonging to a sign-in that is over must not fill the list again.
void AccountControllerServiceTest::listArrivingAfterSignOutIsDropped()
{
    FakeTarvexService service;
    service.script("GET", devicesPath, Reply::hold());
    service.script("POST", logoutPath, Reply::json(200, revokedReply));
    Account account(service.origin());
    account.giveAccess();

    const auto load = spawn(mainExecutor(), [&] { return account.controller.loadLoginDevices(); });
    // Signing out before the request is at the service could stop the load early, and then no late
    // reply would be tested.
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    QVERIFY(account.controller.devicesBusy());
    QCOMPARE(outcomeOf(spawn(mainExecutor(), [&] { return account.controller.logout(); })), "ok");
    service.held().first().answer(Reply::json(200, devicesReply(2, 1, 1)));

    QCOMPARE(outcomeOf(load), "ok");
    QCOMPARE(account.controller.loginDevices(), std::nullopt);
    // Dropping the late reply is not a failure to report, so no notice appears on the signed-out
    // screen.
    QCOMPARE(account.controller.noticeKey(), std::nullopt);
    QVERIFY(!account.controller.devicesBusy());
    QCOMPARE(account.controller.phase(), Phase::signedOut);
}

// Revoking another computer's client is one POST followed by a reload of the list, and both use
// the access token already there.
void AccountControllerServiceTest::revokeAnotherClient()
{
    FakeTarvexService service;
    service.script("POST", devicesPath + "/revoke", Reply::typed(204, {}, {}));
    service.script("GET", devicesPath, Reply::json(200, devicesReply(2, 1, 1)));
    Account account(service.origin());
    account.giveAccess();

    QCOMPARE(
        outcomeOf(spawn(
            mainExecutor(),
            [&] { return account.controller.revokeLoginDevice(client("client_7", false, true)); })),
        "ok");
    const auto revoked = service.requests("POST", devicesPath + "/revoke");
    QCOMPARE(revoked.size(), 1);
    // The whole body is compared, so the client's id is the only thing that may be sent.
    QCOMPARE(revoked.first().body, R"({"clientId":"client_7"})");
    QCOMPARE(revoked.first().header("Content-Type"), "application/json");
    QCOMPARE(bearer(revoked.first()), "Bearer " + oldAccess.toUtf8());
    // The reload shows the result.
    QCOMPARE(service.requests("GET", devicesPath).size(), 1);
    // No list was loaded before, so its one entry can only come from the reload after the
    // revocation.
    QCOMPARE(account.controller.loginDevices()->clients.size(), 1);
    QCOMPARE(account.controller.noticeKey(), std::nullopt);
}

// An entry that may not be revoked is passed over silently: the operation ends normally, sends
// nothing and sets no notice.
void AccountControllerServiceTest::revokeWhatMayNotBeRevoked()
{
    FakeTarvexService service;
    Account account(service.origin());
    account.giveAccess();
    const auto revoke = [&](DesktopLoginDevices::Client entry) {
        QCOMPARE(outcomeOf(spawn(mainExecutor(),
                                 [&] { return account.controller.revokeLoginDevice(entry); })),
                 "ok");
    };

    // canRevoke is false in both calls, once for another client and once for this computer, so
    // being the current client does not override it.
    revoke(client("client_7", false, false));
    revoke(client("client_0", true, false));
    // While the list loads, not even this computer's own entry.
    Probe::setDevicesBusy(account.controller, true);
    // canRevoke is true in these two calls, which leaves the busy mark as the only reason to do
    // nothing.
    revoke(client("client_7", false, true));
    revoke(client("client_0", true, true));

    // Looks at requests of any method and path, so it rules out a logout and a reload as well as a
    // revocation.
    QVERIFY(service.requests().isEmpty());
    QCOMPARE(account.controller.phase(), Phase::signedIn);
    QCOMPARE(account.keychainToken(), storedToken.toUtf8());
    QCOMPARE(account.controller.noticeKey(), std::nullopt);
}

// Revoking this computer's own entry is a sign-out. It goes through the logout endpoint, which
// also clears the local token, and the revoke endpoint is not called.
void AccountControllerServiceTest::revokeThisComputerSignsOut()
{
    FakeTarvexService service;
    service.script("POST", logoutPath, Reply::json(200, revokedReply));
    Account account(service.origin());
    account.giveAccess();

    QCOMPARE(
        outcomeOf(spawn(
            mainExecutor(),
            [&] { return account.controller.revokeLoginDevice(client("client_0", true, true)); })),
        "ok");
    QVERIFY(service.requests("POST", devicesPath + "/revoke").isEmpty());
    QCOMPARE(service.requests("POST", logoutPath).size(), 1);
    QCOMPARE(account.controller.phase(), Phase::signedOut);
    QCOMPARE(account.keychainToken(), std::nullopt);
}

// The service's refusal reaches the user as a notice while the operation itself ends with "ok".
// The list is not reloaded, as nothing has changed, and a 500 here does not touch the sign-in.
void AccountControllerServiceTest::failedRevokeSaysSo()
{
    FakeTarvexService service;
    service.script("POST", devicesPath + "/revoke", Reply::json(500, R"({"error":"INTERNAL"})"));
    Account account(service.origin());
    account.giveAccess();

    QCOMPARE(
        outcomeOf(spawn(
            mainExecutor(),
            [&] { return account.controller.revokeLoginDevice(client("client_7", false, true)); })),
        "ok");
    QCOMPARE(account.controller.noticeKey(), "退出客户端失败，请重试。");
    QVERIFY(service.requests("GET", devicesPath).isEmpty());
    QCOMPARE(account.controller.phase(), Phase::signedIn);
}

// Each row names an operation and the request at which its caller gives up. The identity load
// passes three such waits one after the other, the refresh, the question who is signed in and the
// list of clients, and has a row for each.
void AccountControllerServiceTest::anOperationWhoseCallerGivesUpIsOver_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("held");
    QTest::newRow("identity: refreshing the access token")
        << "identity" << QByteArray("POST") << refreshPath;
    QTest::newRow("identity: asking who is signed in") << "identity" << QByteArray("GET") << mePath;
    QTest::newRow("identity: loading the login clients")
        << "identity" << QByteArray("GET") << devicesPath;
    QTest::newRow("login clients: asking for them")
        << "devices" << QByteArray("GET") << devicesPath;
    QTest::newRow("clean-ups: logging the first family out")
        << "cleanups" << QByteArray("POST") << logoutPath;
}

// The account screen, the composition root or the sign-in road gives up an account operation at
// one of its waits. The operation is over then: its busy mark is down, a clean-up it took from
// the queue and could not finish is queued again, and the next identity load, list or clean-up
// goes through.
void AccountControllerServiceTest::anOperationWhoseCallerGivesUpIsOver()
{
    QFETCH(QString, operation);
    QFETCH(QByteArray, method);
    QFETCH(QString, held);
    FakeTarvexService service;
    // The login clients load once the identity is known.
    if (operation == u"identity" && held == devicesPath)
        service.script("GET", mePath, Reply::json(200, signInDocuments::me()));
    // The hold comes first in the script for this path, so the first run stops here and later
    // replies serve the second run.
    service.script(method, held, Reply::hold());
    Account account(service.origin());
    // An access token that is about to expire is refreshed before the identity is asked for.
    account.giveAccess(held == refreshPath ? "2030-01-01T12:00:10Z" : "2030-01-01T12:10:00Z");
    // With two families queued, the first one is taken out and held at its logout while the second
    // still waits in the queue. Afterwards both have to be there.
    if (operation == u"cleanups") {
        Probe::queueFamilyCleanup(account.controller, storedToken);
        Probe::queueFamilyCleanup(account.controller, rotatedToken);
    }
    // Used twice, first for the run that is given up and then for the one that has to succeed. The
    // inner lambda is a coroutine: its captures live in the closure and not in the coroutine's
    // frame, so the closure must exist until the task has ended.
    const auto run = [&] {
        return spawn(mainExecutor(), [&account, operation]() -> Task<void> {
            if (operation == u"identity")
                co_await account.controller.retry();
            else if (operation == u"devices")
                co_await account.controller.loadLoginDevices();
            else
                co_await account.controller.retryCleanup();
        });
    };

    const auto givenUp = run();
    QVERIFY(QTest::qWaitFor([&] { return service.held().size() == 1; }, 20000));
    // Shows that the operation counts as work in progress, which gives the later check for
    // quiescence its meaning.
    QVERIFY(!account.controller.isQuiescentForUpdate());
    givenUp.cancel();
    // Lets the cancellation reach the waiting operation before any reply is answered, so the reply
    // cannot win the race.
    drainMainExecutor();
    // A reply already on its way still arrives where the caller's cancellation does not abort
    // the request: the refresh and the clean-up at the service are not the caller's to stop.
    if (held == refreshPath)
        service.held().first().answer(Reply::json(200, tokenReply));
    else if (held == logoutPath)
        service.held().first().answer(Reply::json(503, R"({"error":"UNAVAILABLE"})"));
    QCOMPARE(outcomeOf(givenUp), "cancelled");
    // Waits instead of checking at once, because a refresh or logout that goes on without its
    // caller may end a little after the caller's own job.
    QVERIFY(QTest::qWaitFor([&] { return account.controller.isQuiescentForUpdate(); }, 20000));
    QVERIFY(!account.controller.summaryBusy());
    QVERIFY(!account.controller.devicesBusy());
    QVERIFY(!account.controller.cleanupBusy());
    // Both families are counted: the one whose logout got a 503 is back beside the one that was
    // never tried.
    if (operation == u"cleanups")
        QCOMPARE(Probe::queuedCleanups(account.controller), 2);

    // Scripted only now, so that the abandoned run cannot use up these replies.
    service.script("GET", mePath, Reply::json(200, signInDocuments::me()));
    service.script("GET", devicesPath, Reply::json(200, devicesReply(2, 1, 1)));
    // One reply for each of the two queued families; the other rows leave them unused.
    service.script("POST", logoutPath, QList<Reply>(2, Reply::json(200, revokedReply)));
    QCOMPARE(outcomeOf(run()), "ok");
    QCOMPARE(account.controller.phase(), Phase::signedIn);
    // An identity load ends by loading the clients, so the list is expected for both operations
    // other than the clean-up.
    if (operation != u"cleanups")
        QVERIFY(account.controller.loginDevices().has_value());
    QVERIFY(!account.controller.hasPendingCleanup());
    QVERIFY(account.controller.isQuiescentForUpdate());
}

// Runs the tests on a QCoreApplication, which gives the timers and sockets an event loop without
// needing a display. The moc output is included below because the class with Q_OBJECT is defined
// in a source file and not in a header.
QTEST_GUILESS_MAIN(AccountControllerServiceTest)
#include "tst_account_controller_service.moc"
