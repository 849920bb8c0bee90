// ctest-labels: tls
#include "SignInHarness.h"
#include "support/FakeSecretBackend.h"
#include "support/GatedExecutor.h"

#include "account/DesktopAuthFailure.h"
#include "account/DesktopAuthValue.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrlQuery>

using namespace tarvex;
using namespace tarvex::signInDocuments;

// The macro specialises a Qt template, so it has to stay outside the anonymous namespace below.
// The data tables carry both types as columns.
Q_DECLARE_METATYPE(InterfaceLanguage)
Q_DECLARE_METATYPE(FakeTarvexService::Reply)

namespace {

using Phase = AccountController::Phase;
using Reply = FakeTarvexService::Reply;

// noticeKey() is compared with these texts whole, and it yields them even for a sign-in started in
// English. A change of wording in the account must be repeated here.
const QString expiredNotice = QStringLiteral("登录请求已过期，请重新登录。");
const QString cancelledNotice = QStringLiteral("登录请求已取消。");
const QString staleCallbackNotice = QStringLiteral("此登录回跳已失效。请从 App 重新发起登录。");
const QString browserNotice = QStringLiteral("无法打开默认浏览器。请重试打开，或取消登录。");
const QString uncertainNotice = QStringLiteral("登录结果无法确认，已尝试撤销。请重新登录。");

// A body that is not a JSON object comes back as an empty object, so a malformed request shows up
// as missing members rather than as a parse error.
QJsonObject body(const FakeTarvexService::Request &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// Gives an empty string when the member is absent or is not a string, which then fails the
// comparison in the calling test.
QString member(const FakeTarvexService::Request &request, const char *name)
{
    return body(request).value(QLatin1String(name)).toString();
}

// Takes a plain failure case as well as a service code with its HTTP status, because both convert
// to or build a DesktopAuthFailure. Expected notices are thus derived from the failure, not copied
// as text.
QString noticeOf(DesktopAuthFailure failure)
{
    return failure.messageKey();
}

// One account on the fake service with its keychain in memory, whose calls run on
// `secretCalls`.
struct Road
{
    // By default the keychain calls share the main executor, so draining that one also carries out
    // stored and deleted items. Tests that need the keyring to stall pass a GatedExecutor, which
    // must outlive the Road.
    explicit Road(Executor &secretCalls = mainExecutor())
        : harness(service, backend, {}, secretCalls)
    { }

    AccountController &account() { return harness.account(); }

    // Logs in until the browser waits for the user, the request expiring 600 s from now.
    void reachWaiting(InterfaceLanguage language = InterfaceLanguage::english)
    {
        // The start reply has to be scripted before login asks for it. The fake time begins at
        // 12:00:00, so 12:10:00 leaves the 600 s that the expiry tests count on.
        service.scriptSignInStart(QStringLiteral("2030-01-01T12:10:00Z"));
        harness.login(language);
    }
    // Call this after reachWaiting(), since the address belongs to the sign-in the service has
    // registered by then.
    QString callback() { return service.signInCallback(harness.configuration.redirectURI()); }
    // The replies of a sign-in that goes through: exchange, admission, "me" and the clients.
    void scriptAdmission()
    {
        // Each reply is tied to its own method and path, so a step that is never reached simply
        // leaves its reply unused.
        service.script("POST", path("exchange"), Reply::json(200, tokens()));
        service.script("POST", path("activate"), Reply::json(200, activation("active")));
        service.script("GET", path("me"), Reply::json(200, me()));
        service.script("GET", devicesPath, Reply::json(200, devices));
    }
    bool hasItem(const QString &account) const
    {
        // Looks straight into the fake keychain instead of asking the account, so a test can tell
        // "the account has forgotten the session" from "the item is really deleted". The two can
        // differ while a deletion is still queued.
        return backend->items.contains({harness.secretService, account});
    }
    bool hasRefreshToken() const
    {
        return hasItem(SecretServiceTokenStore::currentDeviceRefreshAccount());
    }
    // The pending item exists only between the exchange and the end of the admission. While the
    // admission runs, both this and the refresh token are stored; success leaves the refresh token
    // alone, and a cancel leaves neither.
    bool hasPending() const { return hasItem(SecretServiceTokenStore::pendingActivationAccount()); }
    // The sign-in requests withdrawn at the service.
    QStringList cancelled() const
    {
        // Repeated ids are kept, so comparing with a one-element list also proves that the request
        // was withdrawn exactly once.
        QStringList ids;
        for (const auto &request : service.requests("POST", path("cancel")))
            ids.append(member(request, "requestId"));
        return ids;
    }

    // The harness is built from the service and the backend, so both must be declared before it.
    // Members are initialised in this order and destroyed in reverse, which also keeps them alive
    // until the harness is gone.
    FakeTarvexService service;
    // The pointer is shared with the harness so that a test can preload items and inspect them
    // behind the account's back.
    std::shared_ptr<FakeSecretBackend> backend = std::make_shared<FakeSecretBackend>();
    SignInHarness harness;
};

} // namespace

// Drives a real AccountController against the fake service, keychain, browser and clock. Every
// test builds its own Road, so no state passes from one test or data row to the next. Qt Test
// pairs each slot with the slot of the same name ending in _data and runs it once per row.
class AccountSignInTest : public QObject
{
    Q_OBJECT
private slots:
    void signInGoesThrough_data();
    void signInGoesThrough();
    void startReplyChecks_data();
    void startReplyChecks();
    void callbacks_data();
    void callbacks();
    void requestExpiresOnTheClock();
    void refusedBrowserKeepsWaiting();
    void cancelWhileStartIsInFlight();
    void unusableExchangeReplies_data();
    void unusableExchangeReplies();
    void failedExchange_data();
    void failedExchange();
    void cancelDuringAdmission();
    void cancelWhileTheTokensAreStored();
    void signOutWithdrawsTheOpenSignIn();
    void retryWaitingOnTheKeyringIsTheOnlyOne();
    void signOutWinsOverARetryQueuedBehindIt();
};

void AccountSignInTest::signInGoesThrough_data()
{
    QTest::addColumn<InterfaceLanguage>("language");
    QTest::addColumn<QString>("locale");
    QTest::newRow("english") << InterfaceLanguage::english << "en";
    QTest::newRow("simplified Chinese") << InterfaceLanguage::simplifiedChinese << "zh";
}

// Follows one sign-in from the opened browser to the signed-in account, then checks what was sent,
// what was stored and what was cleaned up on the way.
void AccountSignInTest::signInGoesThrough()
{
    QFETCH(InterfaceLanguage, language);
    QFETCH(QString, locale);
    Road road;
    road.reachWaiting(language);

    QCOMPARE(road.account().phase(), Phase::waiting);
    QVERIFY(road.account().canReopenBrowser());
    // Kept for later: the challenge sent here is what the verifier in the exchange is measured
    // against.
    const auto started = road.service.requests("POST", path("start"));
    QCOMPARE(started.size(), 1);
    QCOMPARE(member(started.first(), "locale"), locale);
    QCOMPARE(member(started.first(), "codeChallengeMethod"), "S256");
    QCOMPARE(member(started.first(), "redirectUri"), road.harness.configuration.redirectURI());
    // Comparing the whole list proves that the browser was opened exactly once. The locale picks
    // the page, so "zh" expects the path /zh/desktop-login with the request's id in the query.
    QCOMPARE(road.harness.opened, QList<QUrl>{road.service.url(
                                      u'/' + locale + QStringLiteral("/desktop-login?request=") +
                                      road.service.signInRequestID())});
    // Taken while waiting, to show at the end that finishing a sign-in leaves the generation
    // alone. An expiry, by contrast, raises it by one.
    const quint64 generation = road.account().accountGeneration();
    // Drops the events from before the callback, so that the list checked below holds just what
    // the callback led to.
    road.harness.identityEvents.clear();

    road.scriptAdmission();
    QVERIFY(road.account().handleCallback(road.callback()));
    // handleCallback returns as soon as the callback is accepted, with the exchange still to be
    // answered. settled() then lets the remaining steps run.
    QCOMPARE(road.account().phase(), Phase::exchanging);
    QVERIFY(road.harness.settled());

    QCOMPARE(road.account().phase(), Phase::signedIn);
    QCOMPARE(road.account().identity()->user.id, "user-1");
    QVERIFY(road.account().loginDevices().has_value());
    QVERIFY(road.account().hasStoredSession());
    QVERIFY(!road.account().canReopenBrowser());
    QCOMPARE(road.account().noticeKey(), std::nullopt);
    // The code is traded with the verifier whose challenge opened the sign-in.
    const auto exchanged = road.service.requests("POST", path("exchange"));
    QCOMPARE(exchanged.size(), 1);
    QCOMPARE(member(exchanged.first(), "code"), road.service.signInCode());
    QCOMPARE(member(exchanged.first(), "requestId"), road.service.signInRequestID());
    // The verifier itself travels only now. Hashing it must give the challenge from the start
    // request, which ties both requests to the same attempt.
    QCOMPARE(DesktopAuthValue::challenge(member(exchanged.first(), "codeVerifier")),
             member(started.first(), "codeChallenge"));
    QVERIFY(DesktopAuthValue::isSecret(member(exchanged.first(), "installationSecret")));
    // The admission and "me" carry the exchanged access token.
    const QByteArray bearer = "Bearer " + accessToken.toUtf8();
    QCOMPARE(road.service.requests("POST", path("activate")).first().header("Authorization"),
             bearer);
    QCOMPARE(road.service.requests("GET", path("me")).first().header("Authorization"), bearer);
    // Only the refresh token stays; the admitted reply is gone.
    QVERIFY(road.hasRefreshToken());
    QVERIFY(!road.hasPending());
    QCOMPARE(road.harness.identityEvents, QStringList{QStringLiteral("restored")});
    QCOMPARE(road.account().accountGeneration(), generation);
    // The one sleeper that runs while the sign-in waits is its expiry timer. Left behind, it could
    // end an attempt that has already succeeded.
    QCOMPARE(road.harness.clock.sleeperCount(), 0);
    QVERIFY(road.cancelled().isEmpty());
}

// The first row is the longest lifetime accepted, and each later row spoils one thing in an
// otherwise good reply. With the time at 12:00:00, 12:10:10 is 610 s ahead and passes, while
// 12:10:11 is 611 s ahead and is refused.
void AccountSignInTest::startReplyChecks_data()
{
    QTest::addColumn<QByteArray>("requestId");
    QTest::addColumn<QByteArray>("expiresAt");
    QTest::addColumn<bool>("foreignPage");
    QTest::addColumn<QString>("failure"); // empty: the sign-in waits
    QTest::addColumn<bool>("cancelSent");

    const QByteArray id = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    const QByteArray upper = "6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B";
    QTest::newRow("610 s ahead") << id << QByteArray("2030-01-01T12:10:10Z") << false << ""
                                 << false;
    QTest::newRow("611 s ahead") << id << QByteArray("2030-01-01T12:10:11Z") << false
                                 << "malformedResponse" << true;
    // An expiry equal to the present moment already counts as over.
    QTest::newRow("now") << id << QByteArray("2030-01-01T12:00:00Z") << false << "malformedResponse"
                         << true;
    // The fraction is part of the case: this time is readable and lies 59.5 s back, so the row
    // differs from the unreadable one.
    QTest::newRow("past") << id << QByteArray("2030-01-01T11:59:00.5Z") << false
                          << "malformedResponse" << true;
    QTest::newRow("unreadable") << id << QByteArray("tomorrow") << false << "malformedResponse"
                                << true;
    // Only the case of the hex letters differs from the accepted id. This is the one refused row
    // in which no cancel is expected, so an id in this form is not sent back to the service.
    QTest::newRow("upper-case request")
        << upper << QByteArray("2030-01-01T12:10:00Z") << false << "malformedResponse" << false;
    // The id and the expiry are both good here, so the refusal can come only from the page's host.
    // The request does exist at the service and is therefore withdrawn.
    QTest::newRow("foreign page") << id << QByteArray("2030-01-01T12:10:00Z") << true << "unsafeURL"
                                  << true;
}

void AccountSignInTest::startReplyChecks()
{
    QFETCH(QByteArray, requestId);
    QFETCH(QByteArray, expiresAt);
    QFETCH(bool, foreignPage);
    QFETCH(QString, failure);
    QFETCH(bool, cancelSent);
    Road road;
    // The page always names the same id as the reply, so no row fails because the two disagree.
    const QByteArray page =
        (foreignPage ? QByteArray("https://elsewhere.example") : road.service.origin().toUtf8()) +
        "/en/desktop-login?request=" + requestId;
    // Each raw literal ends at the parenthesis and quote, so the quote before them belongs to the
    // JSON. The first piece, for instance, is {"requestId":" and the id follows directly.
    road.service.script("POST", path("start"),
                        Reply::json(200, R"({"requestId":")" + requestId +
                                             R"(","authorizationUrl":")" + page +
                                             R"(","expiresAt":")" + expiresAt + R"("})"));
    // Scripted for every row, also where no cancel is expected; the list of withdrawn ids below is
    // what decides.
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    road.harness.login();

    if (failure.isEmpty()) {
        QCOMPARE(road.account().phase(), Phase::waiting);
        QCOMPARE(road.harness.opened.size(), 1);
        QCOMPARE(road.harness.clock.sleeperCount(), 1);
        return;
    }
    QCOMPARE(road.account().phase(), Phase::unavailable);
    // The table names a failure by its stored name. This finds the case with that name, from which
    // the expected notice is derived.
    const auto value = StoredEnum<DesktopAuthFailure::Case>::cases;
    for (const auto &[which, name] : value) {
        if (failure == QLatin1String(name))
            QCOMPARE(road.account().noticeKey(), noticeOf(which));
    }
    QVERIFY(!road.account().canReopenBrowser());
    QVERIFY(road.harness.opened.isEmpty());
    QCOMPARE(road.harness.clock.sleeperCount(), 0);
    QCOMPARE(road.cancelled(),
             cancelSent ? QStringList{QString::fromLatin1(requestId)} : QStringList{});
    // The withdrawal was answered, so nothing remains for a later cleanup.
    QVERIFY(!road.account().hasPendingCleanup());
}

// "exchanges" counts the exchange requests over the whole row. That is why the repeated callback,
// though refused, expects 1: the request comes from the first callback. A stale notice is expected
// only where the account has no attempt of its own that the callback could belong to.
void AccountSignInTest::callbacks_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<Phase>("phase");
    QTest::addColumn<bool>("staleNotice");
    QTest::addColumn<int>("exchanges");

    QTest::newRow("matching") << "matching" << true << Phase::exchanging << false << 1;
    QTest::newRow("wrong state") << "wrong state" << false << Phase::waiting << false << 0;
    QTest::newRow("another request") << "another request" << false << Phase::waiting << false << 0;
    QTest::newRow("not a callback address")
        << "not a callback address" << false << Phase::waiting << false << 0;
    QTest::newRow("repeated") << "repeated" << false << Phase::exchanging << false << 1;
    QTest::newRow("expired, timer not yet run")
        << "expired" << false << Phase::expired << false << 0;
    QTest::newRow("after cancel") << "after cancel" << false << Phase::cancelled << false << 0;
    QTest::newRow("signed out") << "signed out" << false << Phase::signedOut << true << 0;
    QTest::newRow("unavailable") << "unavailable" << false << Phase::unavailable << true << 0;
}

void AccountSignInTest::callbacks()
{
    QFETCH(QString, situation);
    QFETCH(bool, accepted);
    QFETCH(Phase, phase);
    QFETCH(bool, staleNotice);
    QFETCH(int, exchanges);
    Road road;
    // With the exchange left unanswered, an accepted callback stays in the exchanging phase while
    // the checks run.
    road.service.script("POST", path("exchange"), Reply::hold());
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));

    bool result = false;
    if (situation == u"signed out" || situation == u"unavailable") {
        // A callback of a sign-in this process never started, as after a restart.
        road.reachWaiting();
        // The address is taken before the harness starts again, while it still belongs to the open
        // sign-in.
        const QString stale = road.callback();
        road.harness.start();
        // A failed start is the way into the unavailable phase: the 500 reply ends the new attempt
        // before any browser opens.
        if (situation == u"unavailable") {
            road.service.script("POST", path("start"), Reply::json(500, failure("DOWN")));
            road.harness.login();
        }
        result = road.account().handleCallback(stale);
    } else {
        road.reachWaiting();
        QString callback = road.callback();
        // The added x and the removed last character cancel out, so the callback keeps its length.
        if (situation == u"wrong state") {
            // Still a well-formed state, just not this attempt's.
            callback.replace(QStringLiteral("state="), QStringLiteral("state=x"));
            callback.chop(1);
        }
        // The replacement is itself a well-formed id, so what gets refused is the mismatch with
        // the open attempt and not the format.
        if (situation == u"another request")
            callback.replace(road.service.signInRequestID(),
                             QStringLiteral("00000000-0000-4000-8000-000000000000"));
        if (situation == u"not a callback address")
            callback.replace(QStringLiteral("auth/callback"), QStringLiteral("auth/other"));
        if (situation == u"repeated")
            QVERIFY(road.account().handleCallback(callback));
        // The skew moves the time to 601 s, past the 600 s limit, without waking the sleeping
        // timer. handleCallback must therefore notice the expiry by itself.
        if (situation == u"expired")
            road.harness.skew = 601;
        if (situation == u"after cancel")
            road.account().cancelLogin(false);
        result = road.account().handleCallback(callback);
    }

    QCOMPARE(result, accepted);
    QCOMPARE(road.account().phase(), phase);
    QCOMPARE(road.account().callbackNoticeKey().has_value(), staleNotice);
    if (staleNotice)
        QCOMPARE(road.account().callbackNoticeKey(), staleCallbackNotice);
    // A callback that does not fit must not disturb the attempt: the browser can still be
    // reopened, no notice appears and the expiry timer keeps running.
    if (phase == Phase::waiting) {
        QVERIFY(road.account().canReopenBrowser());
        QCOMPARE(road.account().noticeKey(), std::nullopt);
        QCOMPARE(road.harness.clock.sleeperCount(), 1);
    }
    if (phase == Phase::expired)
        QCOMPARE(road.account().noticeKey(), expiredNotice);
    // The withdrawal goes out in the background, after the phase has already changed, so the test
    // has to wait for it.
    if (phase == Phase::expired || phase == Phase::cancelled)
        QVERIFY(road.harness.requestsArrive("POST", path("cancel"), 1));
    // Waiting first gives the expected request time to arrive; the exact count afterwards catches
    // one too many.
    if (exchanges > 0)
        QVERIFY(road.harness.requestsArrive("POST", path("exchange"), exchanges));
    QCOMPARE(road.service.requests("POST", path("exchange")).size(), exchanges);
}

void AccountSignInTest::requestExpiresOnTheClock()
{
    Road road;
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    road.reachWaiting();
    const quint64 generation = road.account().accountGeneration();

    // 599.9 s and 0.1 s add up to the full 600 s. The attempt must survive the first step and end
    // at the limit itself, not after it.
    road.harness.clock.advance(599.9);
    QCOMPARE(road.account().phase(), Phase::waiting);
    road.harness.clock.advance(0.1);
    QCOMPARE(road.account().phase(), Phase::expired);
    QCOMPARE(road.account().noticeKey(), expiredNotice);
    QVERIFY(!road.account().canReopenBrowser());
    // Ending the attempt moves the account to a new generation, unlike a sign-in that goes
    // through.
    QCOMPARE(road.account().accountGeneration(), generation + 1);
    // The service is told with the attempt's own proof.
    QVERIFY(road.harness.requestsArrive("POST", path("cancel"), 1));
    const auto cancel = road.service.requests("POST", path("cancel")).first();
    QCOMPARE(member(cancel, "requestId"), road.service.signInRequestID());
    QCOMPARE(DesktopAuthValue::challenge(member(cancel, "codeVerifier")),
             member(road.service.requests("POST", path("start")).first(), "codeChallenge"));
    // The request's arrival at the service is not yet the end of the cleanup; the account is busy
    // until the answer has been handled.
    QVERIFY(road.harness.until([&] { return !road.account().cleanupBusy(); }));
    QVERIFY(!road.account().hasPendingCleanup());
}

void AccountSignInTest::refusedBrowserKeepsWaiting()
{
    Road road;
    road.harness.browserAccepts = false;
    road.reachWaiting();
    QCOMPARE(road.account().phase(), Phase::waiting);
    // A refused browser does not end the sign-in. The notice may come after the phase has changed,
    // hence the wait.
    QVERIFY(road.harness.until([&] { return road.account().noticeKey() == browserNotice; }));

    road.harness.browserAccepts = true;
    road.account().reopenBrowser();
    // The outcome of opening the browser is handled by queued work, which has to run before the
    // notice can be seen to go.
    drainMainExecutor();
    QCOMPARE(road.account().noticeKey(), std::nullopt);
    // The refused attempt is in the list too, which makes two. Both entries are the same address,
    // so reopening did not register a new request.
    QCOMPARE(road.harness.opened.size(), 2);
    QCOMPARE(road.harness.opened.first(), road.harness.opened.last());

    // Reopening once the request has run out ends it instead.
    road.harness.skew = 600;
    // At exactly 600 s the request has run out. The reopening is what finds this, since the skew
    // leaves the timer asleep, and no third page opens.
    road.account().reopenBrowser();
    QCOMPARE(road.harness.opened.size(), 2);
    QCOMPARE(road.account().phase(), Phase::expired);
}

// Covers a cancel that comes before the account knows the request's id. The withdrawal can be sent
// only once the late start reply brings that id.
void AccountSignInTest::cancelWhileStartIsInFlight()
{
    Road road;
    road.service.script("POST", path("start"), Reply::hold());
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    // Login runs as a job of its own, so that the test can act while the start reply is held back.
    const JobHandle<void> login =
        spawn(mainExecutor(), [&] { return road.account().login(InterfaceLanguage::english); });
    QVERIFY(road.harness.until([&] { return road.service.held().size() == 1; }));
    QCOMPARE(road.account().phase(), Phase::openingBrowser);

    road.account().cancelLogin(false);
    QCOMPARE(road.account().phase(), Phase::cancelled);
    QCOMPARE(road.account().noticeKey(), cancelledNotice);
    const QByteArray id = "6f1c2b3a-4d5e-4f60-8a7b-9c0d1e2f3a4b";
    // The reply is a perfectly good one, so only the earlier cancel can keep the browser shut.
    road.service.held().first().answer(
        Reply::json(200, R"({"requestId":")" + id + R"(","authorizationUrl":")" +
                             road.service.origin().toUtf8() + "/en/desktop-login?request=" + id +
                             R"(","expiresAt":"2030-01-01T12:10:00Z"})"));
    // Once the login job has ended, the withdrawal has been sent, so the next check compares the
    // list without waiting.
    jobResult(finished(login));

    QCOMPARE(road.cancelled(), QStringList{QString::fromLatin1(id)});
    QCOMPARE(road.account().phase(), Phase::cancelled);
    QCOMPARE(road.account().noticeKey(), cancelledNotice);
    QVERIFY(road.harness.opened.isEmpty());
    QCOMPARE(road.harness.clock.sleeperCount(), 0);
}

// Each part starts with a comma because it is joined to the members of the token reply. The time
// is 12:00:00, so 12:10:11 is 611 s ahead and too long, while 12:00:00 leaves no time at all.
void AccountSignInTest::unusableExchangeReplies_data()
{
    QTest::addColumn<QByteArray>("activationPart");
    QTest::newRow("activation not required") << QByteArray(
        R"(,"activationRequired":false,"activationExpiresAt":"2030-01-01T12:05:00Z")");
    QTest::newRow("activation not mentioned") << QByteArray();
    QTest::newRow("admission window too long")
        << QByteArray(R"(,"activationRequired":true,"activationExpiresAt":"2030-01-01T12:10:11Z")");
    QTest::newRow("admission window over")
        << QByteArray(R"(,"activationRequired":true,"activationExpiresAt":"2030-01-01T12:00:00Z")");
    QTest::newRow("no admission window") << QByteArray(R"(,"activationRequired":true)");
}

// The exchange succeeds over HTTP, yet its content is refused. The tokens must then not remain in
// the keychain, no admission may be tried, and the request is withdrawn.
void AccountSignInTest::unusableExchangeReplies()
{
    QFETCH(QByteArray, activationPart);
    Road road;
    road.service.script("POST", path("exchange"),
                        Reply::json(200, tokens(refreshToken, activationPart)));
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    road.reachWaiting();
    QVERIFY(road.account().handleCallback(road.callback()));
    QVERIFY(road.harness.settled());

    QCOMPARE(road.account().phase(), Phase::unavailable);
    QCOMPARE(road.account().noticeKey(), noticeOf(DesktopAuthFailure::malformedResponse));
    QVERIFY(!road.hasRefreshToken());
    QVERIFY(!road.hasPending());
    QVERIFY(!road.account().hasStoredSession());
    QCOMPARE(road.cancelled(), QStringList{road.service.signInRequestID()});
    QVERIFY(road.service.requests("POST", path("activate")).isEmpty());
}

// After a 500 or a lost connection the service may still have carried out the exchange, so the
// notice says the result is uncertain. A 401 is a definite refusal and gets the notice of its own
// code.
void AccountSignInTest::failedExchange_data()
{
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QString>("notice");
    QTest::newRow("service error") << Reply::json(500, failure("INTERNAL")) << uncertainNotice;
    QTest::newRow("connection lost") << Reply::close() << uncertainNotice;
    QTest::newRow("refused, sign in again")
        << Reply::json(401, failure("INVALID_GRANT"))
        << noticeOf(DesktopAuthFailure(QStringLiteral("INVALID_GRANT"), 401));
}

void AccountSignInTest::failedExchange()
{
    QFETCH(Reply, answer);
    QFETCH(QString, notice);
    Road road;
    // A closed connection is scripted five times, so that further tries of the request would meet
    // the same failure. An HTTP error needs one reply.
    road.service.script("POST", path("exchange"),
                        QList<Reply>(answer.action == Reply::Action::close ? 5 : 1, answer));
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    road.reachWaiting();
    QVERIFY(road.account().handleCallback(road.callback()));
    QVERIFY(road.harness.settled());

    QCOMPARE(road.account().phase(), Phase::unavailable);
    QCOMPARE(road.account().noticeKey(), notice);
    // The request is withdrawn once in every row, even after the definite refusal.
    QCOMPARE(road.cancelled(), QStringList{road.service.signInRequestID()});
    QVERIFY(!road.hasRefreshToken());
    QVERIFY(!road.account().canReopenBrowser());
}

// Cancels when the tokens are already stored but the service has not yet admitted them, so there
// are local items to delete as well as a request to withdraw.
void AccountSignInTest::cancelDuringAdmission()
{
    Road road;
    road.service.script("POST", path("exchange"), Reply::json(200, tokens()));
    road.service.script("POST", path("activate"), Reply::hold());
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    road.reachWaiting();
    QVERIFY(road.account().handleCallback(road.callback()));
    // The held request is the admission. Its arrival shows that the exchange is over, and both
    // items must be in the keychain by this point.
    QVERIFY(road.harness.until([&] { return road.service.held().size() == 1; }));
    QCOMPARE(road.account().phase(), Phase::activating);
    QVERIFY(road.hasPending());
    QVERIFY(road.hasRefreshToken());
    road.harness.identityEvents.clear();

    road.account().cancelLogin(false);
    QCOMPARE(road.account().phase(), Phase::cancelled);
    QCOMPARE(road.account().noticeKey(), cancelledNotice);
    // The account gives up the session at once, before the keychain has deleted anything.
    QVERIFY(!road.account().hasStoredSession());
    QCOMPARE(road.harness.identityEvents, QStringList{QStringLiteral("invalidated")});
    // The stored items go once the secret store has carried out their deletion.
    drainMainExecutor();
    QVERIFY(!road.hasPending());
    QVERIFY(!road.hasRefreshToken());
    QVERIFY(road.harness.requestsArrive("POST", path("cancel"), 1));
}

void AccountSignInTest::cancelWhileTheTokensAreStored()
{
    // Declared before the Road, which keeps using it, so that it is destroyed after it.
    GatedExecutor keychain;
    Road road(keychain);
    // Holding the exchange gives the test a moment to close the keychain after the callback and
    // before any tokens arrive.
    road.service.script("POST", path("exchange"), Reply::hold());
    road.service.script("POST", path("cancel"),
                        QList<Reply>(2, Reply::json(200, statusReply("cancelled"))));
    road.reachWaiting();
    QVERIFY(road.account().handleCallback(road.callback()));
    QVERIFY(road.harness.until([&] { return road.service.held().size() == 1; }));
    // The keyring asks the user to unlock it as the tokens are stored, and the user cancels the
    // sign-in meanwhile.
    keychain.hold();
    road.service.held().first().answer(Reply::json(200, tokens()));
    // One kept call means that the storing of the tokens has reached the gate and is stuck there.
    // Cancelling earlier would test a different moment.
    QVERIFY(road.harness.until([&] { return keychain.kept() == 1; }));
    road.account().cancelLogin(false);
    keychain.release();
    // Two withdrawals are awaited for this one attempt, which is why two cancel replies are
    // scripted above.
    QVERIFY(road.harness.requestsArrive("POST", path("cancel"), 2));
    // The storing that was held back may still write its items after the release, so the test
    // waits until both are gone instead of looking once.
    QVERIFY(road.harness.until([&] { return !road.hasPending() && !road.hasRefreshToken(); }));
    QCOMPARE(road.account().phase(), Phase::cancelled);
    QCOMPARE(road.account().noticeKey(), cancelledNotice);
    QVERIFY(!road.account().hasStoredSession());
    QVERIFY(road.service.requests("POST", path("activate")).isEmpty());
}

void AccountSignInTest::retryWaitingOnTheKeyringIsTheOnlyOne()
{
    GatedExecutor keychain;
    Road road(keychain);
    // Puts a refresh token in place as if an earlier run had stored it. The account stays signed
    // out until a retry reads it.
    road.backend->items.insert(
        {road.harness.secretService, SecretServiceTokenStore::currentDeviceRefreshAccount()},
        refreshToken.toUtf8());
    // The refresh reply has no activation part, so this road leads to the identity without an
    // admission.
    road.service.script("POST", path("refresh"),
                        Reply::json(200, tokens(rotatedToken, QByteArray())));
    road.service.script("GET", path("me"), Reply::json(200, me()));
    road.service.script("GET", devicesPath, Reply::json(200, devices));

    // The keyring keeps the retry's first read waiting on its unlock prompt: the phase cannot
    // show it yet, but the account is busy, and a second retry (the window becoming active
    // again as the prompt closes) leaves it to the first.
    keychain.hold();
    const JobHandle<void> first = spawn(mainExecutor(), [&] { return road.account().retry(); });
    // Runs the first retry up to its keychain read, where the gate stops it.
    drainMainExecutor();
    QCOMPARE(keychain.kept(), 1);
    QCOMPARE(road.account().phase(), Phase::signedOut);
    QVERIFY(!road.account().canRetry());
    QVERIFY(!road.account().isQuiescentForUpdate());
    // This retry finishes although the gate is still closed, so it cannot have waited on the
    // keyring. The count staying at 1 shows that it did not queue a read either.
    jobResult(spawn(mainExecutor(), [&] { return road.account().retry(); }));
    QCOMPARE(keychain.kept(), 1);

    keychain.release();
    jobResult(finished(first));
    QVERIFY(road.harness.settled());
    QCOMPARE(road.account().phase(), Phase::signedIn);
    // One refresh request in all: the second retry sent none, neither at once nor after the
    // release.
    QCOMPARE(road.service.requests("POST", path("refresh")).size(), 1);
    QVERIFY(road.account().canRetry());
    QVERIFY(road.account().isQuiescentForUpdate());
}

// Pits a retry against a sign-out that is still waiting on the keyring, starting from a complete
// sign-in so that there is a token to fight over.
void AccountSignInTest::signOutWinsOverARetryQueuedBehindIt()
{
    GatedExecutor keychain;
    Road road(keychain);
    road.scriptAdmission();
    road.service.script("POST", path("logout"), Reply::json(200, statusReply("revoked")));
    road.reachWaiting();
    QVERIFY(road.account().handleCallback(road.callback()));
    QVERIFY(road.harness.settled());
    QCOMPARE(road.account().phase(), Phase::signedIn);

    // The sign-out's read of the stored token waits on the keyring; a retry pressed meanwhile
    // reaches the keyring after the sign-out's deletion and finds nothing to bring back.
    keychain.hold();
    const JobHandle<void> signingOut =
        spawn(mainExecutor(), [&] { return road.account().logout(); });
    drainMainExecutor();
    // The phase changes at once, while the stored token is still in the keychain.
    QCOMPARE(road.account().phase(), Phase::signedOut);
    const JobHandle<void> retrying = spawn(mainExecutor(), [&] { return road.account().retry(); });
    drainMainExecutor();
    // Both jobs are under way before the gate opens, the sign-out first. That order is what the
    // test depends on: its deletion must come before the retry's read.
    keychain.release();
    jobResult(finished(signingOut));
    jobResult(finished(retrying));
    QCOMPARE(road.account().phase(), Phase::signedOut);
    QVERIFY(!road.account().hasStoredSession());
    QVERIFY(!road.hasRefreshToken());
    QVERIFY(!road.hasPending());
    QVERIFY(road.service.requests("POST", path("refresh")).isEmpty());
    const auto loggedOut = road.service.requests("POST", path("logout"));
    QCOMPARE(loggedOut.size(), 1);
    // The logout request carries the stored token, which shows that the sign-out read it before
    // deleting it.
    QCOMPARE(member(loggedOut.first(), "refreshToken"), refreshToken);
}

// Signing out while the browser is still open must also end the attempt: its request is withdrawn
// and its expiry timer stopped.
void AccountSignInTest::signOutWithdrawsTheOpenSignIn()
{
    Road road;
    road.service.script("POST", path("cancel"), Reply::json(200, statusReply("cancelled")));
    road.reachWaiting();
    // Taken before the sign-out, to be handed in afterwards as the late return of the browser.
    const QString callback = road.callback();

    road.harness.run([&] { return road.account().logout(); });
    QCOMPARE(road.account().phase(), Phase::signedOut);
    QCOMPARE(road.cancelled(), QStringList{road.service.signInRequestID()});
    QCOMPARE(road.harness.clock.sleeperCount(), 0);
    QVERIFY(!road.account().hasPendingCleanup());

    // The browser coming back afterwards finds nothing to finish.
    QVERIFY(!road.account().handleCallback(callback));
    QCOMPARE(road.account().callbackNoticeKey(), staleCallbackNotice);
    QVERIFY(road.service.requests("POST", path("exchange")).isEmpty());
}

// No GUI application is needed, because the harness stands in for the browser. The .moc file is
// included since the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(AccountSignInTest)
#include "tst_account_sign_in.moc"
